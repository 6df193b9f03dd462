// The fixture of tests of real windows: the process's private X server, the window layer on its
// X11 backend (chosen once per process, message boxes headless unless a program asks for them), a
// clean window table, and an XTest peer on a connection of its own. Tests wait for states, never
// for times: PumpUntil dispatches the thread's messages until a condition holds, with a deadline
// only as a guard against a state that never comes.
#pragma once

#include "platform/user32/Testing.h"
#include "platform/user32/User32.h"
#include "platform/user32/x11/X11.h"
#include "tests/support/XPeer.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace x11test {

class XvfbFixture : public ::testing::Test {
public:
    static constexpr DWORD kGuardMs = 20000;

    void SetUp() override {
        XvfbServer* server = XvfbServer::Process();
        ASSERT_NE(server, nullptr) << "no X server";
        static const bool chosen = [server] {
            setenv("DISPLAY", server->display().c_str(), 1);
            plat::X11Options options = BackendOptions();
            options.display = server->display().c_str();
            return plat::UseX11Backend(options);
        }();
        ASSERT_TRUE(chosen) << "the X11 backend did not start";
        plat::ResetWindows();
        peer = std::make_unique<XPeer>(server->display());
    }
    void TearDown() override {
        plat::PumpUntilIdle();
        plat::ResetWindows();
        peer.reset();
    }

    // What the process's backend starts with (message boxes headless unless a test program asks
    // for windows before its first test).
    static plat::X11Options& BackendOptions() {
        static plat::X11Options options = [] {
            plat::X11Options o;
            o.messageBoxes = false;
            return o;
        }();
        return options;
    }

    // Dispatches the thread's messages until `done` holds; false when the guard ran out first.
    static bool PumpUntil(const std::function<bool()>& done, DWORD guardMs = kGuardMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
        // Wakes the wait below at the deadline, should nothing else come.
        const UINT_PTR guard = SetTimer(nullptr, 0, guardMs, nullptr);
        bool held = false;
        for (;;) {
            plat::PumpUntilIdle();
            if (done()) {
                held = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            WaitMessage();
        }
        KillTimer(nullptr, guard);
        return held;
    }

    static Window XOf(HWND window) { return static_cast<Window>(plat::X11WindowOf(window)); }

    // Whether the server shows the window (mapped, and its parents too).
    bool Viewable(HWND window) const {
        XWindowAttributes a{};
        return window && XGetWindowAttributes(peer->display(), XOf(window), &a) &&
               a.map_state == IsViewable;
    }

    std::unique_ptr<XPeer> peer;
};

} // namespace x11test
