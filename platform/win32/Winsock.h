// Windows Sockets over POSIX sockets: IPv4 UDP, as far as a program that sends datagrams needs
// it (start-up, the local host name, name resolution, dotted addresses, UDP sockets, sendto).
//
// Semantics are those of Winsock 2.2: calls other than the byte-order and address-text helpers
// need a WSAStartup first (else WSANOTINITIALISED); failures return SOCKET_ERROR, INVALID_SOCKET
// or null and leave a WSA error code for WSAGetLastError, which is the thread's last error as on
// Windows. gethostbyname and inet_ntoa return storage of the calling thread, valid until its next
// call of the same function.
//
// Name resolution looks a name up in the process's host table first (SetHostAddress), then asks
// the host's resolver for its IPv4 addresses (a dotted address stands for itself). Tests put every
// name they resolve by name in the table, so that no test depends on, or queries, a name server.
//
// Limits: only AF_INET datagram sockets (protocol IPPROTO_UDP or 0) exist; no receiving, no
// options, no blocking control. Sockets are not handles of the handle table.
#pragma once

#include "platform/base/Types.h"

#include <string>

using SOCKET = UINT_PTR;
using u_char = unsigned char;
using u_short = unsigned short;
using u_int = unsigned int;
// Winsock's u_long is ULONG here: the C library already names its own, wider u_long.

constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
constexpr int SOCKET_ERROR = -1;

constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int AF_INET6 = 23;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;
constexpr int IPPROTO_TCP = 6;
constexpr int IPPROTO_UDP = 17;
constexpr ULONG INADDR_ANY = 0x00000000;
constexpr ULONG INADDR_LOOPBACK = 0x7F000001;
constexpr ULONG INADDR_NONE = 0xFFFFFFFF;

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

// The WSA error codes.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// The 64-bit layout.
struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
using LPWSADATA = WSADATA*;

// An IPv4 address in network byte order.
struct in_addr {
    union {
        struct {
            u_char s_b1, s_b2, s_b3, s_b4;
        } S_un_b;
        struct {
            u_short s_w1, s_w2;
        } S_un_w;
        ULONG S_addr;
    } S_un;
};

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    short sin_family;
    u_short sin_port; // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16);

struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list; // null-terminated list of h_length-byte addresses in network order
};

// 0, or WSAVERNOTSUPPORTED for a version below 1.1, WSAEFAULT for a null data pointer. Any version
// from 1.1 on is granted, up to 2.2; every success needs its WSACleanup.
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

// The local host name; WSAEFAULT when it does not fit in length bytes with its terminator.
int gethostname(char* name, int length);
// The IPv4 addresses of a name (null: the local host); null with WSAHOST_NOT_FOUND when it has
// none.
hostent* gethostbyname(const char* name);
// "a.b.c.d" of an address.
char* inet_ntoa(in_addr address);
// The address of a dotted text ("a.b.c.d", also the shorter forms with hexadecimal and octal
// parts); INADDR_NONE when it is not one.
ULONG inet_addr(const char* text);
u_short htons(u_short value);
u_short ntohs(u_short value);
ULONG htonl(ULONG value);
ULONG ntohl(ULONG value);

// A UDP socket (AF_INET, SOCK_DGRAM, IPPROTO_UDP or 0); INVALID_SOCKET with WSAEAFNOSUPPORT,
// WSAESOCKTNOSUPPORT or WSAEPROTONOSUPPORT for anything else.
SOCKET socket(int family, int type, int protocol);
// Sends one datagram to an AF_INET address; the byte count, or SOCKET_ERROR.
int sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, int toLength);
int closesocket(SOCKET s);

namespace plat {

// The name gethostname reports; empty gives back the host's own name.
void SetLocalHostName(const std::string& name);
// Makes a name resolve to one dotted IPv4 address, whatever the host's resolver says; an empty
// address makes the name unresolvable. Names compare without regard to case.
void SetHostAddress(const std::string& name, const std::string& dottedAddress);
void ClearHostAddresses();

// Failure injection: while error is not 0, socket() fails with it.
void FailSocketCreation(int error);

// Sockets made by socket() and not closed.
size_t OpenSocketCount();

} // namespace plat
