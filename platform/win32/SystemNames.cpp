#include "platform/win32/SystemNames.h"

#include "platform/base/Utf16.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat {

namespace {

// Room for the name after the abstract namespace's leading zero byte.
constexpr size_t kMaxAddress = sizeof(sockaddr_un::sun_path) - 1;

// Two 64-bit FNV-1a hashes of the name's UTF-16 units from different bases, as 32 hex digits.
std::string HashName(std::u16string_view name) {
    std::uint64_t a = 0xcbf29ce484222325ULL, b = 0x84222325cbf29ce4ULL;
    for (char16_t unit : name)
        for (int shift : {0, 8}) {
            const std::uint8_t byte = static_cast<std::uint8_t>(unit >> shift);
            a = (a ^ byte) * 0x100000001b3ULL;
            b = (b ^ byte) * 0x100000001b3ULL;
        }
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return text;
}

socklen_t AddressOf(std::string_view kind, std::u16string_view name, sockaddr_un& address) {
    const std::string text = SystemNameAddress(kind, name);
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, text.data(), text.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
}

// The session the name belongs to: the user's runtime folder, read once; none unless it is an
// absolute path, which the window bridge ignores too.
const std::string& SessionScope() {
    static const std::string scope = [] {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        return runtime && runtime[0] == '/' ? HashName(Utf8ToUtf16(runtime)).substr(0, 8)
                                            : std::string();
    }();
    return scope;
}

} // namespace

std::string SystemNameAddress(std::string_view kind, std::u16string_view name) {
    std::string prefix =
        "vx-" + std::string(kind) + ":" + std::to_string(getuid()) + ":" + SessionScope() + ":";
    std::string text = prefix + Utf16ToUtf8(name);
    if (text.size() > kMaxAddress)
        text = prefix + "#" + HashName(name);
    return text;
}

SystemName& SystemName::operator=(SystemName&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void SystemName::Close() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

SystemName::Result SystemName::Bind(std::string_view kind, std::u16string_view name) {
    Close();
    sockaddr_un address;
    const socklen_t length = AddressOf(kind, name, address);
    // Close-on-exec: a started program must not keep the name alive after this process.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Result::Failed;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        close(fd);
        return error == EADDRINUSE ? Result::HeldElsewhere : Result::Failed;
    }
    fd_ = fd;
    return Result::Bound;
}

bool SystemNameHeldElsewhere(std::string_view kind, std::u16string_view name) {
    SystemName probe;
    return probe.Bind(kind, name) == SystemName::Result::HeldElsewhere;
}

} // namespace plat
