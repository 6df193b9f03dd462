// The window bridge's sockets: the folder they live in and the I/O with a deadline.
//
// The folder is "vx-windows" in the user's runtime folder ($XDG_RUNTIME_DIR), else
// "vx-windows-<user ID>" in the temporary folder ($TMPDIR, else /tmp). It is made with mode 0700
// and used only when it is a real folder (not a link) owned by the user with no access for
// anyone else (a folder of the user's with wider access is narrowed first); otherwise the process
// has no bridge. Each listening process has one socket there, "<process ID>-<instance>.sock";
// the socket is bound under a hidden name and renamed once it listens, so that a socket that
// refuses connections belongs to a process that is gone and may be removed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plat::user::bridge {

using Clock = std::chrono::steady_clock;

// The folder, checked once per process; empty when the process has no bridge.
const std::string& Folder();

struct PeerSocket {
    std::string path;
    std::uint32_t process = 0;
    std::uint64_t instance = 0;
};
// The sockets of the folder, other than this process's own.
std::vector<PeerSocket> ListPeers();
std::string SocketPath(std::uint32_t process, std::uint64_t instance);

// This process's instance number, random, made once.
std::uint64_t OwnInstance();

// The user ID a peer's credentials carry (the test seam may stand another in).
std::uint32_t PeerUser(int fd, std::uint32_t* process = nullptr);
std::uint32_t OwnUser();

enum class Connect { Connected, Gone, Failed };
// A non-blocking, close-on-exec connection; a socket nobody listens on is removed (Gone).
Connect ConnectTo(const std::string& path, int* fd);

enum class Io { Done, TimedOut, Closed };
Io WriteAll(int fd, std::span<const std::uint8_t> data, Clock::time_point deadline);
Io ReadExact(int fd, std::span<std::uint8_t> out, Clock::time_point deadline);

// The time-out of a call to another process.
Clock::duration CallTimeout();

} // namespace plat::user::bridge
