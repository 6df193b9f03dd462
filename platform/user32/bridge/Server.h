// How the bridge's server answers one request (the listening socket is Proxies.h's Listen).
#pragma once

#include "platform/user32/UserTypes.h"
#include "platform/user32/bridge/Protocol.h"

#include <functional>
#include <optional>
#include <span>

namespace plat::user::bridge {

// Hands a message to a window of this process: SendMessageW, or a test's stand-in.
using Deliver = std::function<LRESULT(HWND window, UINT message, WPARAM wParam, LPARAM lParam)>;

// The reply to a whole request (header and body) from process `peerProcess`; nothing when the
// request is refused (malformed, or naming a sender other than its process), and then nothing
// was delivered or done.
std::optional<Reply> Answer(std::span<const std::uint8_t> bytes, std::uint32_t peerProcess,
                            const Deliver& deliver);

} // namespace plat::user::bridge
