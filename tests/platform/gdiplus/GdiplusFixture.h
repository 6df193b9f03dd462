// A fixture for tests of the GDI+ layer: the layer started for each test, and helpers that read
// and print bitmaps.
#pragma once

#include "platform/gdiplus/Gdiplus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace gdiplustest {

using namespace Gdiplus;

class GdiplusFixture : public ::testing::Test {
public:
    GdiplusFixture() {
        GdiplusStartupInput input;
        EXPECT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
    }
    ~GdiplusFixture() override { GdiplusShutdown(token_); }

    static ARGB PixelOf(Bitmap& b, int x, int y) {
        Color c;
        EXPECT_EQ(b.GetPixel(x, y, &c), Ok);
        return c.GetValue();
    }
    static void FillWith(Bitmap& b, ARGB color) {
        for (UINT y = 0; y < b.GetHeight(); ++y)
            for (UINT x = 0; x < b.GetWidth(); ++x)
                b.SetPixel(x, y, Color(color));
    }
    // Compares every pixel with what `expected` says (nullopt: anything); on a mismatch, prints
    // the bitmap with the mismatching pixels marked.
    static void ExpectPixels(Bitmap& b,
                             const std::function<std::optional<ARGB>(int, int)>& expected,
                             const std::string& what) {
        int wrong = 0;
        std::string map;
        for (int y = 0; y < int(b.GetHeight()); ++y) {
            for (int x = 0; x < int(b.GetWidth()); ++x) {
                const ARGB got = PixelOf(b, x, y);
                const std::optional<ARGB> want = expected(x, y);
                const bool bad = want && *want != got;
                wrong += bad;
                char cell[24];
                std::snprintf(cell, sizeof cell, "%c%08X ", bad ? '!' : ' ', got);
                map += cell;
            }
            map += '\n';
        }
        EXPECT_EQ(wrong, 0) << what << ": pixels that differ are marked\n" << map;
    }

private:
    ULONG_PTR token_ = 0;
};

} // namespace gdiplustest
