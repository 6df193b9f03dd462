/*
 * Checks the platform's Winsock calls: counted start-up and version negotiation, host names,
 * address text, byte order, and UDP sockets that send over loopback to a UdpListener. The fixture
 * starts Winsock before a test; its tear-down resets the host table, the local host name and the
 * forced socket error, which are shared by the whole process, and then cleans up. The start-up
 * test does without the fixture because it needs a process in which no start-up is outstanding.
 * Failures are mostly checked in two steps, first the return value and then WSAGetLastError, which
 * has to be read before another call can change it.
 */
#include "platform/win32/Winsock.h"

#include "tests/platform/win32/UdpListener.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Every test starts Winsock and leaves the process as it found it.
class WinsockTest : public ::testing::Test {
protected:
    // A failed assertion here makes the test body be skipped, so no test runs against a Winsock
    // that did not start.
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    // The clean-up succeeds only while a start-up is outstanding, so a test that cleaned up once
    // too often is caught here.
    void TearDown() override {
        plat::ClearHostAddresses();
        plat::SetLocalHostName("");
        plat::FailSocketCreation(0);
        EXPECT_EQ(WSACleanup(), 0);
    }
};

// The port is converted to network order here, while inet_addr already returns its result in that
// order and is stored as it is.
sockaddr_in Destination(const char* dotted, int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    to.sin_addr.S_un.S_addr = inet_addr(dotted);
    return to;
}

// The result points at the caller's object, so it is valid only as long as that object lives.
const sockaddr* AsAddress(const sockaddr_in& to) {
    return reinterpret_cast<const sockaddr*>(&to);
}

// The entry holds raw address bytes behind a char pointer, so they are copied out instead of being
// read through a cast. inet_ntoa returns a buffer that a later call overwrites; the returned
// string keeps its own copy. The index must name an existing entry, as the list ends with a null
// pointer.
std::string Dotted(const hostent* entry, int index) {
    in_addr address;
    std::memcpy(&address, entry->h_addr_list[index], sizeof address);
    return inet_ntoa(address);
}

} // namespace

TEST(WinsockStartupTest, CallsNeedStartupAndVersionsAreNegotiated) {
    char name[64];
    // Clearing the last error first proves that the code read below was set by the failing call.
    WSASetLastError(0);
    EXPECT_EQ(gethostname(name, static_cast<int>(sizeof name)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(gethostbyname("127.0.0.1"), nullptr);
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    // Byte order and address text need no start-up.
    EXPECT_EQ(inet_addr("127.0.0.1"), htonl(INADDR_LOOPBACK));

    WSADATA data;
    // WSAStartup returns its error directly. These two refused start-ups must not count: the loop
    // at the end cleans up only the four granted ones, and socket() has to fail after it.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);
    // MAKEWORD puts the major version in the low byte, so the words cannot be compared as plain
    // numbers: version 3.0 is 0x0003, below 0x0202. A request above 2.2 is granted 2.2, and 1.1 is
    // granted as asked.
    struct Case {
        WORD requested;
        WORD granted;
    } cases[] = {{MAKEWORD(2, 2), MAKEWORD(2, 2)},
                 {MAKEWORD(1, 1), MAKEWORD(1, 1)},
                 {MAKEWORD(3, 0), MAKEWORD(2, 2)},
                 {MAKEWORD(2, 7), MAKEWORD(2, 2)}};
    for (const auto& c : cases) {
        ASSERT_EQ(WSAStartup(c.requested, &data), 0) << c.requested;
        EXPECT_EQ(data.wVersion, c.granted) << c.requested;
        EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
    }
    // Each start-up needs its clean-up; only then do calls fail again.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST_F(WinsockTest, NamesResolveThroughTheHostTableThenAsDottedAddresses) {
    plat::SetHostAddress("Debug-Host.example", "127.0.0.7");
    plat::SetHostAddress("gone.example", "");

    // The lookup ignores case, and h_name repeats the spelling of the query, not the one that was
    // registered.
    hostent* entry = gethostbyname("debug-host.EXAMPLE");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->h_name, "debug-host.EXAMPLE");
    EXPECT_EQ(entry->h_addrtype, AF_INET);
    EXPECT_EQ(entry->h_length, 4);
    EXPECT_EQ(Dotted(entry, 0), "127.0.0.7");
    EXPECT_EQ(entry->h_addr_list[1], nullptr);
    ASSERT_NE(entry->h_aliases, nullptr);
    EXPECT_EQ(entry->h_aliases[0], nullptr);

    // This name is not in the table, so it is read as a dotted address.
    entry = gethostbyname("127.1.2.3");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Dotted(entry, 0), "127.1.2.3");

    WSASetLastError(0);
    EXPECT_EQ(gethostbyname("gone.example"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    EXPECT_EQ(gethostbyname(""), nullptr);
}

TEST_F(WinsockTest, TheLocalHostNameMustFitItsBuffer) {
    plat::SetLocalHostName("tavrin-test-pc");
    plat::SetHostAddress("tavrin-test-pc", "127.0.0.9");
    char name[64];
    // The fill leaves no zero byte in the buffer, so the string comparison passes only if the call
    // writes the terminator.
    std::memset(name, 'x', sizeof name);
    // The name has 14 characters and needs 15 bytes; one byte less must fail.
    ASSERT_EQ(gethostname(name, 15), 0);
    EXPECT_STREQ(name, "tavrin-test-pc");
    EXPECT_EQ(gethostname(name, 14), SOCKET_ERROR) << "no room for the terminator";
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(gethostname(nullptr, 64), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    // A null name asks for the local host, whose set name is then found in the host table.
    hostent* local = gethostbyname(nullptr);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(Dotted(local, 0), "127.0.0.9");

    plat::SetLocalHostName("");
    ASSERT_EQ(gethostname(name, static_cast<int>(sizeof name)), 0);
    EXPECT_STRNE(name, "tavrin-test-pc") << "the host's own name is back";
}

TEST_F(WinsockTest, AddressTextAndByteOrder) {
    struct Case {
        const char* text;
        ULONG hostOrder; // INADDR_NONE when the text is no address
    } cases[] = {
        {"127.0.0.1", 0x7F000001},  {"10.1.2.3", 0x0A010203},        {"1.2.3", 0x01020003},
        {"0x7f.1", 0x7F000001},     {"255.255.255.255", 0xFFFFFFFF}, {"", INADDR_NONE},
        {"256.1.1.1", INADDR_NONE}, {"localhost", INADDR_NONE},      {"1.2.3.4.5", INADDR_NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ntohl(inet_addr(c.text)), c.hostOrder) << c.text;
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);

    // The swapped constants hold on a little-endian host.
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(ntohs(htons(9000)), 9000);
    EXPECT_EQ(htonl(0x01020304), 0x04030201u);
    in_addr a;
    a.S_un.S_addr = htonl(0xC0A80A01);
    EXPECT_STREQ(inet_ntoa(a), "192.168.10.1");
}

TEST_F(WinsockTest, OnlyUdpSocketsExistAndCreationCanBeMadeToFail) {
    // The family, the type and the protocol are refused in turn, each with its own error; in the
    // last row only the protocol does not fit.
    struct Case {
        int family, type, protocol, error;
    } refused[] = {
        {AF_INET6, SOCK_DGRAM, IPPROTO_UDP, WSAEAFNOSUPPORT},
        {AF_INET, SOCK_STREAM, IPPROTO_TCP, WSAESOCKTNOSUPPORT},
        {AF_INET, SOCK_DGRAM, IPPROTO_TCP, WSAEPROTONOSUPPORT},
    };
    // Counts are compared with this starting value, so sockets already open elsewhere do not
    // matter.
    const size_t before = plat::OpenSocketCount();
    for (const auto& c : refused) {
        EXPECT_EQ(socket(c.family, c.type, c.protocol), INVALID_SOCKET);
        EXPECT_EQ(WSAGetLastError(), c.error);
    }
    // The forced error stays in effect until it is set back to 0.
    plat::FailSocketCreation(WSAENOBUFS);
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
    plat::FailSocketCreation(0);
    EXPECT_EQ(plat::OpenSocketCount(), before);

    SOCKET a = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // Protocol 0 selects the default for a datagram socket, which is UDP.
    SOCKET b = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(a, INVALID_SOCKET);
    ASSERT_NE(b, INVALID_SOCKET);
    EXPECT_NE(a, b);
    EXPECT_EQ(plat::OpenSocketCount(), before + 2);
    EXPECT_EQ(closesocket(a), 0);
    // No socket is created between the two closes, so the handle cannot have been given out again.
    EXPECT_EQ(closesocket(a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(closesocket(b), 0);
    EXPECT_EQ(plat::OpenSocketCount(), before);
}

TEST_F(WinsockTest, SendtoDeliversExactlyTheBytesGiven) {
    UdpListener listener;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(s, INVALID_SOCKET);
    const sockaddr_in to = Destination("127.0.0.1", listener.Port());
    // The zero byte in the middle shows that the length argument, not a terminator, decides what
    // is sent.
    const char data[] = {'a', 0, 'b', '\n'};
    EXPECT_EQ(sendto(s, data, 4, 0, AsAddress(to), sizeof to), 4);
    // A length of 0 still sends a datagram, which arrives as an empty string.
    EXPECT_EQ(sendto(s, "xyz", 0, 0, AsAddress(to), sizeof to), 0);
    EXPECT_EQ(listener.Receive(), std::string(data, 4));
    EXPECT_EQ(listener.Receive(), std::string());

    sockaddr_in v6 = to;
    v6.sin_family = AF_INET6;
    const sockaddr_in port0 = Destination("127.0.0.1", 0);
    // 70,000 bytes are more than the 65,507 that fit in one UDP datagram over IPv4.
    const std::string huge(70'000, 'h');
    // Each row spoils one thing about an otherwise valid call, so the error can be traced to it.
    // The first row relies on s + 1 not being an open socket.
    struct Case {
        const char* what;
        SOCKET socket;
        const char* buffer;
        int length;
        int flags;
        const sockaddr* to;
        int toLength;
        int error;
    } failures[] = {
        {"unknown socket", s + 1, "x", 1, 0, AsAddress(to), sizeof to, WSAENOTSOCK},
        {"no destination", s, "x", 1, 0, nullptr, sizeof to, WSAEFAULT},
        {"short destination", s, "x", 1, 0, AsAddress(to), sizeof to - 1, WSAEFAULT},
        {"negative length", s, "x", -1, 0, AsAddress(to), sizeof to, WSAEFAULT},
        {"flags", s, "x", 1, 1, AsAddress(to), sizeof to, WSAEOPNOTSUPP},
        {"IPv6 family", s, "x", 1, 0, AsAddress(v6), sizeof v6, WSAEAFNOSUPPORT},
        {"port 0", s, "x", 1, 0, AsAddress(port0), sizeof port0, WSAEADDRNOTAVAIL},
        {"too long", s, huge.data(), static_cast<int>(huge.size()), 0, AsAddress(to), sizeof to,
         WSAEMSGSIZE},
    };
    for (const auto& c : failures) {
        WSASetLastError(0);
        EXPECT_EQ(sendto(c.socket, c.buffer, c.length, c.flags, c.to, c.toLength), SOCKET_ERROR)
            << c.what;
        EXPECT_EQ(WSAGetLastError(), c.error) << c.what;
    }
    // A datagram sent by mistake would be queued ahead of the marker and be received in its place,
    // so no wait for silence is needed.
    listener.SendToSelf("marker");
    EXPECT_EQ(listener.Receive(), "marker") << "no failed send delivered anything";
    EXPECT_EQ(closesocket(s), 0);
}
