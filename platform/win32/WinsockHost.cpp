/*
 * Wraps the POSIX calls for the host name, address text, name lookup and UDP sockets in functions
 * that take and return only standard C++ types, so that their callers need no POSIX header. They
 * share no state. Addresses and ports pass through in network byte order, and the functions that
 * open a socket or send read errno straight after the call, before anything can overwrite it.
 */
#include "platform/win32/WinsockHost.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat::posix {

bool LocalHostName(std::string& name) {
    // The last byte is kept out of the call and stays 0, because POSIX does not promise a
    // terminator when the name is cut short.
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return false;
    name = buffer;
    return true;
}

bool ParseIPv4(const char* text, std::uint32_t& address) {
    ::in_addr parsed{};
    if (::inet_aton(text, &parsed) == 0)
        return false;
    address = parsed.s_addr;
    return true;
}

std::string FormatIPv4(std::uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    ::in_addr value{};
    value.s_addr = address;
    ::inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

bool ResolveIPv4(const std::string& name, std::vector<std::uint32_t>& addresses) {
    ::addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    ::addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return false;
    addresses.clear();
    for (const ::addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(::sockaddr_in))
            continue;
        std::uint32_t address;
        std::memcpy(&address, &reinterpret_cast<const ::sockaddr_in*>(entry->ai_addr)->sin_addr,
                    sizeof address);
        // Repeated addresses are dropped and the resolver's order is kept.
        bool seen = false;
        for (std::uint32_t a : addresses)
            seen = seen || a == address;
        if (!seen)
            addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return !addresses.empty();
}

int OpenUdpSocket(int& error) {
    // SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
    int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    error = descriptor < 0 ? errno : 0;
    return descriptor;
}

std::ptrdiff_t SendDatagram(int descriptor, const void* data, std::size_t size,
                            std::uint32_t address, std::uint16_t port, int& error) {
    ::sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = port;
    to.sin_addr.s_addr = address;
    ssize_t sent = ::sendto(descriptor, data, size, MSG_NOSIGNAL,
                            reinterpret_cast<const ::sockaddr*>(&to), sizeof to);
    error = sent < 0 ? errno : 0;
    return sent;
}

void CloseDescriptor(int descriptor) {
    ::close(descriptor);
}

} // namespace plat::posix
