// What the window layer's calls ask of the bridge (internal to the layer; Bridge.h says what the
// bridge does).
#pragma once

#include "platform/user32/UserTypes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace plat::user::bridge {

// Proxy handles are 2 modulo 4, so that they never equal a window of this process.
bool IsKnownProxy(HWND window);
inline bool IsProxy(HWND window) {
    return (reinterpret_cast<ULONG_PTR>(window) & 3) == 2 && IsKnownProxy(window);
}

// The proxy of a window of another process (the same proxy each time).
HWND ProxyOf(std::uint32_t process, std::uint64_t instance, std::uint64_t remote);

// Starts serving other processes (once; the process has a top-level window).
void Listen();

// The match of the other processes activated most recently, as a proxy; null when none.
HWND FindRemote(const std::optional<std::u16string>& className,
                const std::optional<std::u16string>& title);

// The calls on a proxy; each sets the last error as the local call would.
LRESULT SendToProxy(HWND proxy, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostToProxy(HWND proxy, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ShowProxy(HWND proxy, int showCommand);
BOOL IsProxyIconic(HWND proxy);
BOOL IsProxyWindow(HWND proxy);
BOOL IsProxyVisible(HWND proxy);
BOOL BringProxyToTop(HWND proxy);
BOOL SetProxyForeground(HWND proxy);
HWND ProxyLastActivePopup(HWND proxy);
DWORD ProxyThreadProcessId(HWND proxy, LPDWORD processId);

} // namespace plat::user::bridge
