// A UDP socket bound to a loopback or wildcard address on a free port, for tests that check the
// datagrams a program sends. Its own source holds the POSIX calls, so that a test can include the
// Winsock layer beside it.
#pragma once

#include <optional>
#include <string>

class UdpListener {
public:
    // Binds to the dotted IPv4 address (e.g. "127.0.0.1", "0.0.0.0") on a port the system picks.
    explicit UdpListener(const std::string& address = "127.0.0.1");
    ~UdpListener();
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    int Port() const { return port_; }
    // The next datagram, or nothing when none arrives within the wait (a bound on a test that
    // fails, not a measure).
    std::optional<std::string> Receive(int waitMs = 5000);
    // Sends a datagram to this listener from a socket of its own: a marker behind which nothing
    // else may have arrived.
    void SendToSelf(const std::string& data);

private:
    int descriptor_ = -1;
    int port_ = 0;
    std::string address_;
};
