// The window bridge: windows of the user's other processes, found and used as if they were this
// process's own.
//
// A process listens on a socket of the bridge's private folder (Sockets.h) once it has a
// top-level window, and serves only peers whose socket credentials carry its own user ID (other
// connections are closed unanswered; a client checks its server the same way). FindWindowW/A ask
// this process first, then the others, and answer the match activated most recently as a proxy
// handle. On a proxy, SendMessageW (WM_COPYDATA, and messages whose parameters are plain values),
// PostMessageW, ShowWindow, BringWindowToTop and SetForegroundWindow run in the owning process on
// the window's thread; IsIconic, IsWindow, IsWindowVisible, GetLastActivePopup (another proxy)
// and GetWindowThreadProcessId are answered there from its window table. Other calls do not know
// proxies (ERROR_INVALID_WINDOW_HANDLE).
//
// WM_COPYDATA arrives with lpData pointing to a private copy of the cbData bytes, followed by one
// zero byte that cbData does not count, so a receiver that reads the data as text stays inside
// it; its wParam is a proxy of the sender's window when the sender named one of its own, else
// null. cbData above 1 MiB and messages that carry pointers are refused with
// ERROR_INVALID_PARAMETER. A call waits at most the bridge's time-out (10 s) and then fails with
// ERROR_TIMEOUT; a peer that is gone gives ERROR_INVALID_WINDOW_HANDLE. While it waits, the
// calling thread serves what other threads and processes send to its own windows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace plat {

void SetBridgeTimeout(std::chrono::milliseconds timeout);
// Every peer's credentials read as this user ID (nullopt: their own), on both sides of a
// connection: a test's stand-in for a process of another user.
void ForgeBridgePeerUser(std::optional<std::uint32_t> user);

} // namespace plat
