// A fixture for window tests: the process clock stepped, a clean window table and display,
// and a window class whose procedure records every message it gets.
#pragma once

#include "platform/base/VirtualClock.h"
#include "platform/user32/Testing.h"
#include "platform/user32/User32.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace user32test {

struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Messages seen by windows of the recording classes, and handlers that replace the default.
struct Recorder {
    std::vector<Seen> seen;
    std::map<UINT, std::function<LRESULT(HWND, WPARAM, LPARAM)>> handlers;

    static Recorder*& Current() {
        static Recorder* current = nullptr;
        return current;
    }
    static LRESULT CALLBACK Procedure(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        Recorder* r = Current();
        if (r) {
            r->seen.push_back({w, m, wp, lp});
            auto it = r->handlers.find(m);
            if (it != r->handlers.end())
                return it->second(w, wp, lp);
        }
        return DefWindowProcW(w, m, wp, lp);
    }
    std::vector<UINT> Messages(HWND w, std::initializer_list<UINT> only = {}) const {
        std::vector<UINT> out;
        for (const Seen& s : seen)
            if (s.window == w &&
                (only.size() == 0 || std::find(only.begin(), only.end(), s.message) != only.end()))
                out.push_back(s.message);
        return out;
    }
    int Count(HWND w, UINT message) const {
        int n = 0;
        for (const Seen& s : seen)
            n += s.window == w && s.message == message;
        return n;
    }
};

class WindowFixture : public ::testing::Test {
public:
    static constexpr LONGLONG kMs = 10'000;

    WindowFixture() {
        plat::ResetWindows();
        plat::ResetDisplay();
        clock().SetMode(plat::VirtualClock::Mode::Stepped);
        Recorder::Current() = &recorder;
    }
    ~WindowFixture() override {
        plat::ResetWindows();
        plat::ResetDisplay();
        Recorder::Current() = nullptr;
        clock().SetMode(plat::VirtualClock::Mode::RealTime);
    }
    static plat::VirtualClock& clock() { return plat::VirtualClock::Process(); }
    void Advance(LONGLONG ms) { clock().Advance(ms * kMs); }

    // A class of the recording procedure, registered once per process under `name`.
    static LPCWSTR Class(LPCWSTR name, UINT style = 0, HBRUSH background = nullptr) {
        WNDCLASSW wc{};
        wc.style = style;
        wc.lpfnWndProc = Recorder::Procedure;
        wc.hbrBackground = background;
        wc.lpszClassName = name;
        if (!GetClassInfoW(nullptr, name, &wc))
            RegisterClassW(&wc);
        return name;
    }
    HWND Make(LPCWSTR className, DWORD style, RECT r, HWND parent = nullptr) {
        HWND w = CreateWindowExW(0, className, u"", style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        return w;
    }
    // Takes every message there is, translating and dispatching it.
    void Pump() { plat::PumpUntilIdle(); }

    Recorder recorder;
};

} // namespace user32test
