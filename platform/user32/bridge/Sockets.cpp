/*
 * Finds peers through socket files in one private folder, connects to them, and moves bytes over
 * the connections against a deadline. The folder is chosen once and the path functions build on
 * it; when it is empty, ListPeers returns nothing. Its check also bounds its length, so that
 * socket names fit a socket address. Reads and writes share one loop that tries the call first and
 * polls only when it could not go on. The time-out and the forced peer user are process-wide and
 * may be changed while other threads run.
 */
#include "platform/user32/bridge/Sockets.h"

#include "platform/user32/bridge/Bridge.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat::user::bridge {

namespace {

constexpr size_t kMaxPath = sizeof(sockaddr_un::sun_path) - 1;
// Room for "/<process>-<instance>.sock" and the hidden name while binding.
constexpr size_t kNameRoom = 1 + 10 + 1 + 16 + 5 + 1;

std::atomic<long long> gTimeoutMs{10'000};
std::mutex gForgeLock;
std::optional<std::uint32_t> gForgedUser;

// Makes the folder if needed and checks it is the user's alone; true when it may be used.
bool Secure(const std::string& folder) {
    // A folder that already exists is no failure; the checks below decide whether it may be used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    // lstat does not follow a link, so a link under this name fails the S_ISDIR test even if it
    // leads to a good folder.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return false;
    // With Linux's 108-byte sun_path, kMaxPath is 107 and kNameRoom is 34, so a folder path of up
    // to 73 characters passes.
    return folder.size() + kNameRoom <= kMaxPath;
}

std::string ChooseFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string folder = std::string(runtime) + "/vx-windows";
        if (Secure(folder))
            return folder;
    }
    const char* temp = std::getenv("TMPDIR");
    std::string base = temp && temp[0] == '/' ? temp : "/tmp";
    std::string folder = base + "/vx-windows-" + std::to_string(getuid());
    if (Secure(folder))
        return folder;
    std::fprintf(stderr,
                 "window bridge: no private folder for its sockets (%s); other "
                 "processes' windows are not found\n",
                 folder.c_str());
    return {};
}

// Whether the socket became ready before the deadline.
bool Wait(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The cast drops fractions, so less than a millisecond left already counts as timed out.
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        // The cap keeps the value within poll's int. When poll returns 0 the loop goes round and
        // measures the remaining time again.
        const int n = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

const std::string& Folder() {
    static const std::string folder = ChooseFolder();
    return folder;
}

std::string SocketPath(std::uint32_t process, std::uint64_t instance) {
    char name[48];
    std::snprintf(name, sizeof name, "/%u-%016llx.sock", process,
                  static_cast<unsigned long long>(instance));
    return Folder() + name;
}

std::uint64_t OwnInstance() {
    static const std::uint64_t instance = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device() ^ 1;
    }();
    return instance;
}

std::vector<PeerSocket> ListPeers() {
    std::vector<PeerSocket> peers;
    if (Folder().empty())
        return peers;
    DIR* dir = opendir(Folder().c_str());
    if (!dir)
        return peers;
    const std::uint32_t self = static_cast<std::uint32_t>(getpid());
    while (dirent* entry = readdir(dir)) {
        unsigned process = 0;
        unsigned long long instance = 0;
        int used = 0;
        // The %n is reached only after ".sock" has matched. For "12-0000000000000abc.sock" it sets
        // used to 24, where the name ends. With another ending used stays 0 and the first
        // character is not the terminator, and with extra text after ".sock" the name goes on at
        // 24; both are skipped.
        if (entry->d_name[0] == '.' ||
            std::sscanf(entry->d_name, "%u-%16llx.sock%n", &process, &instance, &used) != 2 ||
            entry->d_name[used] != '\0')
            continue;
        // Both numbers must match: a file left by a dead process that had the same process ID is
        // still listed, so that ConnectTo can remove it.
        if (process == self && instance == OwnInstance())
            continue;
        peers.push_back({Folder() + "/" + entry->d_name, process, instance});
    }
    closedir(dir);
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(peers.begin(), peers.end(), [](auto& a, auto& b) { return a.path < b.path; });
    return peers;
}

std::uint32_t OwnUser() {
    return static_cast<std::uint32_t>(getuid());
}

std::uint32_t PeerUser(int fd, std::uint32_t* process) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return static_cast<std::uint32_t>(-1);
    if (process)
        *process = static_cast<std::uint32_t>(credentials.pid);
    std::lock_guard guard(gForgeLock);
    return gForgedUser ? *gForgedUser : static_cast<std::uint32_t>(credentials.uid);
}

Connect ConnectTo(const std::string& path, int* fd) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() > kMaxPath)
        return Connect::Failed;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return Connect::Failed;
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        close(s);
        if (error == ECONNREFUSED) {
            unlink(path.c_str()); // its process is gone
            return Connect::Gone;
        }
        return error == ENOENT ? Connect::Gone : Connect::Failed;
    }
    *fd = s;
    return Connect::Connected;
}

namespace {

// Moves all the bytes with `step` (send or recv), waiting for the socket between steps.
template <class Span, class Step>
Io Transfer(int fd, Span bytes, short events, Clock::time_point deadline, Step step) {
    // An empty span is Done at once. A recv of 0 means the peer closed its end and gives Closed,
    // even if part of the bytes had arrived.
    while (!bytes.empty()) {
        const ssize_t n = step(bytes);
        if (n > 0) {
            bytes = bytes.subspan(static_cast<size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!Wait(fd, events, deadline))
                return Io::TimedOut;
        } else {
            return Io::Closed; // closed, or an error
        }
    }
    return Io::Done;
}

} // namespace

Io WriteAll(int fd, std::span<const std::uint8_t> data, Clock::time_point deadline) {
    return Transfer(fd, data, POLLOUT, deadline, [fd](std::span<const std::uint8_t> rest) {
        // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE, which ends
        // the process by default.
        return send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    });
}

Io ReadExact(int fd, std::span<std::uint8_t> out, Clock::time_point deadline) {
    return Transfer(fd, out, POLLIN, deadline, [fd](std::span<std::uint8_t> rest) {
        return recv(fd, rest.data(), rest.size(), 0);
    });
}

Clock::duration CallTimeout() {
    return std::chrono::milliseconds(gTimeoutMs.load());
}

} // namespace plat::user::bridge

void plat::SetBridgeTimeout(std::chrono::milliseconds timeout) {
    // Counts for deadlines computed from now on; those already set keep their time.
    plat::user::bridge::gTimeoutMs = timeout.count();
}

void plat::ForgeBridgePeerUser(std::optional<std::uint32_t> user) {
    std::lock_guard guard(plat::user::bridge::gForgeLock);
    plat::user::bridge::gForgedUser = user;
}
