/*
 * Receives datagrams on a socket of its own so that a test can inspect what was sent. The
 * constructor binds and learns the port, Receive waits for one datagram at a time, and SendToSelf
 * queues a marker on that port.
 */
#include "tests/platform/win32/UdpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

UdpListener::UdpListener(const std::string& address) : address_(address) {
    descriptor_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (descriptor_ < 0)
        throw std::runtime_error("UdpListener: socket");
    ::sockaddr_in local{};
    // The port stays zero from the initialisation, which makes bind pick a free one; getsockname
    // then reads it back.
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        throw std::runtime_error("UdpListener: bad address " + address);
    if (::bind(descriptor_, reinterpret_cast<::sockaddr*>(&local), sizeof local) != 0)
        throw std::runtime_error("UdpListener: bind");
    socklen_t length = sizeof local;
    ::getsockname(descriptor_, reinterpret_cast<::sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
}

UdpListener::~UdpListener() {
    ::close(descriptor_);
}

std::optional<std::string> UdpListener::Receive(int waitMs) {
    ::pollfd p{descriptor_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) != 1)
        return std::nullopt;
    // Larger than any UDP payload, so no datagram is cut short.
    char buffer[65536];
    ssize_t n = ::recv(descriptor_, buffer, sizeof buffer, 0);
    if (n < 0)
        return std::nullopt;
    // An empty datagram has n equal to 0 and gives an empty string, which differs from the nullopt
    // of a time-out.
    return std::string(buffer, static_cast<size_t>(n));
}

void UdpListener::SendToSelf(const std::string& data) {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    ::sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(s, data.data(), data.size(), 0, reinterpret_cast<::sockaddr*>(&to), sizeof to);
    ::close(s);
}
