// CGLPolygon through Mesa's GLU: a concave polygon fills exactly its pixels, and one whose
// edges cross (which would need a combine callback) draws nothing.
#include "tests/VXFramework/Renderer/GLContext.h"

#include "VXFramework/Renderer/OpenGL/GLPolygon.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace VX::test {
namespace {

// The pixels that differ from inside(x, y) ? white : transparent black, as "x,y " pairs.
std::string WrongPixels(const GLContext& gl, const std::function<bool(int, int)>& inside) {
    std::string wrong;
    for (int y = 0; y < gl.Height(); ++y)
        for (int x = 0; x < gl.Width(); ++x)
            if (gl.Pixel(x, y) != (inside(x, y) ? 0xFFFFFFFFu : 0u))
                wrong += std::to_string(x) + "," + std::to_string(y) + " ";
    return wrong;
}

TEST(GLPolygonTest, AnLShapeFillsExactlyItsPixels) {
    GLContext gl(16, 16);
    glColor4f(1, 1, 1, 1);
    // Twice, so that the second polygon reuses the process-wide tessellator and store.
    for (int round = 0; round < 2; ++round) {
        PolylineT<float> shape({{2, 2}, {10, 2}, {10, 6}, {6, 6}, {6, 12}, {2, 12}}, 1);
        CGLPolygon().Tessellate(shape);
        EXPECT_EQ(WrongPixels(gl,
                              [](int x, int y) {
                                  return (x >= 2 && x < 10 && y >= 2 && y < 6) ||
                                         (x >= 2 && x < 6 && y >= 2 && y < 12);
                              }),
                  "")
            << "round " << round;
    }
    // A longer polygon grows the store.
    PolylineT<float> comb({{1, 13}}, 1);
    for (int tooth = 0; tooth < 7; ++tooth) {
        comb.AddPoint({1.0f + 2 * tooth, 15});
        comb.AddPoint({2.0f + 2 * tooth, 15});
        comb.AddPoint({2.0f + 2 * tooth, 14});
        comb.AddPoint({3.0f + 2 * tooth, 14});
    }
    comb.AddPoint({15, 13});
    glClear(GL_COLOR_BUFFER_BIT);
    CGLPolygon().Tessellate(comb);
    EXPECT_EQ(WrongPixels(gl,
                          [](int x, int y) {
                              return y == 13 ? x >= 1 && x < 15
                                             : y == 14 && x >= 1 && x < 15 && (x - 1) % 2 == 0;
                          }),
              "");
}

TEST(GLPolygonTest, ABowTieDrawsNothing) {
    GLContext gl(16, 16);
    glColor4f(1, 1, 1, 1);
    PolylineT<float> bowTie({{2, 2}, {12, 12}, {12, 2}, {2, 12}}, 1);
    CGLPolygon().Tessellate(bowTie);
    EXPECT_EQ(WrongPixels(gl, [](int, int) { return false; }), "");
    // The tessellator is still usable afterwards.
    PolylineT<float> square({{4, 4}, {8, 4}, {8, 8}, {4, 8}}, 1);
    CGLPolygon().Tessellate(square);
    EXPECT_EQ(WrongPixels(gl, [](int x, int y) { return x >= 4 && x < 8 && y >= 4 && y < 8; }), "");
}

} // namespace
} // namespace VX::test
