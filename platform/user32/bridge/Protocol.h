// What the window bridge's peers say to each other: one request per connection, one reply.
//
// A request is a 24-byte header (magic "VXWB", version, operation, the sender's process ID and
// instance number, the body's length) and a body:
//   Find:   u8 flags (1 class given, 2 title given), u16 class length, class units, u16 title
//           length, title units (UTF-16; at most 256 and 4096 units);
//   others: u64 window, u32 message, u64 wParam, u64 lParam, i32 argument, u64 sender window,
//           u64 data identifier, u32 data length, then the data (WM_COPYDATA only, at most 1 MiB).
// A reply is 40 bytes: magic "VXWR", error, value, window, activation stamp, thread, process.
// All numbers are little-endian. The decoder checks every length against what arrived and
// refuses anything malformed: a message that would carry a pointer, data for anything but
// WM_COPYDATA, an unknown operation. A refused request delivers nothing.
#pragma once

#include "platform/base/Types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plat::user::bridge {

enum class Op : std::uint16_t {
    Find = 1,
    Send = 2,
    Post = 3,
    Show = 4,
    IsIconic = 5,
    IsWindow = 6,
    IsVisible = 7,
    BringToTop = 8,
    SetForeground = 9,
    LastActivePopup = 10,
    ThreadProcessId = 11,
};

constexpr std::uint32_t kRequestMagic = 0x42575856; // "VXWB"
constexpr std::uint32_t kReplyMagic = 0x52575856;   // "VXWR"
constexpr std::uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 24;
constexpr size_t kReplySize = 40;
constexpr size_t kMaxClassUnits = 256;
constexpr size_t kMaxTitleUnits = 4096;
constexpr std::uint32_t kMaxCopyData = 1u << 20;
constexpr size_t kWindowBodySize = 8 + 4 + 8 + 8 + 4 + 8 + 8 + 4;
constexpr size_t kMaxBody = kWindowBodySize + kMaxCopyData;

struct Request {
    Op op = Op::IsWindow;
    std::uint32_t senderProcess = 0;
    std::uint64_t senderInstance = 0;
    // Find.
    std::optional<std::u16string> className;
    std::optional<std::u16string> title;
    // The others.
    std::uint64_t window = 0;
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::uint64_t lParam = 0;
    std::int32_t argument = 0;
    std::uint64_t senderWindow = 0;
    std::uint64_t dataId = 0;
    std::vector<std::uint8_t> data;

    bool operator==(const Request&) const = default;
};

struct Reply {
    std::uint32_t error = 0;
    std::int64_t value = 0;
    std::uint64_t window = 0;
    std::uint64_t stamp = 0;
    std::uint32_t thread = 0;
    std::uint32_t process = 0;
};

// Whether a message's parameters are plain values that may cross to another process: every
// message from WM_USER up, and the system messages that carry no pointer.
bool IsPointerFree(UINT message);

std::vector<std::uint8_t> EncodeRequest(const Request& request);
// The header's body length, or nothing for a header that is not one.
std::optional<std::uint32_t> DecodeHeader(std::span<const std::uint8_t> header);
// The whole request (header and body); nothing when any part is malformed.
std::optional<Request> DecodeRequest(std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> EncodeReply(const Reply& reply);
std::optional<Reply> DecodeReply(std::span<const std::uint8_t> bytes);

} // namespace plat::user::bridge
