// The fixture of the X11 tests that watch a window's messages: the private server's fixture with
// a recorder current for the test, and classes whose procedure records.
#pragma once

#include "tests/platform/user32/WindowFixture.h"
#include "tests/support/XvfbFixture.h"

namespace x11test {

class X11RecordingTest : public XvfbFixture {
public:
    void SetUp() override {
        XvfbFixture::SetUp();
        user32test::Recorder::Current() = &recorder;
    }
    void TearDown() override {
        XvfbFixture::TearDown();
        user32test::Recorder::Current() = nullptr;
    }
    // Registers a recording class once per process; returns its name.
    static LPCWSTR RecordingClass(LPCWSTR name, UINT style = 0) {
        WNDCLASSW wc{};
        if (!GetClassInfoW(nullptr, name, &wc)) {
            wc.style = style;
            wc.lpfnWndProc = user32test::Recorder::Procedure;
            wc.lpszClassName = name;
            RegisterClassW(&wc);
        }
        return name;
    }

    user32test::Recorder recorder;
};

} // namespace x11test
