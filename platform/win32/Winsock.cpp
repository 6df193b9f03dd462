/*
 * Implements the Winsock calls for sending IPv4 UDP datagrams on top of the wrappers in
 * plat::posix. Process-wide state sits in one Sockets object behind a single mutex: the start-up
 * count, the host table, the test overrides and the map from socket values to descriptors. A
 * program raises the count with WSAStartup, makes a socket, sends through it and closes it; the
 * socket calls check the count under the lock. Host errno values pass through FromErrno, and Fail
 * stores the resulting code as the thread's last error.
 */
#include "platform/win32/Winsock.h"

#include "platform/win32/LastError.h"
#include "platform/win32/WinsockHost.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct Sockets {
    // Guards all the fields below. It is not recursive, so code that holds it must not call
    // Started, Resolve or LocalHostName, which take it themselves.
    std::mutex lock;
    // Successful WSAStartup calls not yet matched by a WSACleanup; it never goes below 0.
    int startups = 0;
    int creationError = 0;
    std::string localHostName;
    std::map<std::string, std::string> hosts; // lower-case name -> dotted address or ""
    std::unordered_map<SOCKET, int> open;     // socket -> host descriptor
    // Socket values lie beyond the handle table's and the registry keys' ranges.
    SOCKET next = 0x60000000;
};

Sockets& State() {
    static Sockets& sockets = *new Sockets; // outlives static objects that send at exit
    return sockets;
}

template <class Result>
Result Fail(int error, Result result) {
    WSASetLastError(error);
    return result;
}

bool Started() {
    Sockets& s = State();
    std::lock_guard guard(s.lock);
    return s.startups > 0;
}

// Errors without a case of their own, such as ETIMEDOUT, come out as WSAENETDOWN. EBADF becomes
// WSAENOTSOCK because callers hold socket values, not descriptors.
int FromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAENOTSOCK;
    default:
        return WSAENETDOWN;
    }
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A name set by SetLocalHostName wins over the host's own. An empty result means that no name was
// found. The lock is released before the host is asked.
std::string LocalHostName() {
    {
        Sockets& s = State();
        std::lock_guard guard(s.lock);
        if (!s.localHostName.empty())
            return s.localHostName;
    }
    std::string name;
    return plat::posix::LocalHostName(name) ? name : std::string();
}

// A table entry settles the matter: an empty or unparsable address is a failure and does not fall
// through to the host's resolver. The lock is dropped before that resolver is asked, since a slow
// lookup would otherwise hold up threads that only want to send.
bool Resolve(const std::string& name, std::vector<std::uint32_t>& addresses) {
    {
        Sockets& s = State();
        std::lock_guard guard(s.lock);
        auto it = s.hosts.find(Lower(name));
        if (it != s.hosts.end()) {
            std::uint32_t address;
            if (it->second.empty() || !plat::posix::ParseIPv4(it->second.c_str(), address))
                return false;
            addresses.assign(1, address);
            return true;
        }
    }
    return !name.empty() && plat::posix::ResolveIPv4(name, addresses);
}

// gethostbyname's result, one per thread.
struct HostEntry {
    std::string name;
    std::vector<std::uint32_t> addresses;
    std::vector<char*> addressList;
    char* aliases[1] = {nullptr};
    hostent entry{};
};

// Why a socket found in the table (under its lock) cannot be used; 0 when it can.
int SocketError(const Sockets& s, std::unordered_map<SOCKET, int>::const_iterator it) {
    // Tested first, so a socket still in the table reports WSANOTINITIALISED once the count is
    // back at 0.
    if (s.startups == 0)
        return WSANOTINITIALISED;
    return it == s.open.end() ? WSAENOTSOCK : 0;
}

// 0x1234 becomes 0x3412: the shifts give 0x12 and 0x123400, and the cast drops the bits above 16.
constexpr std::uint16_t Swap16(std::uint16_t v) {
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}

} // namespace

// Errors are returned directly and do not go through Fail, so the thread's last error is not set.
// The low byte of the version is the major number: 0x0002 asks for 2.0 and is granted as such,
// while 0x0003 asks for 3.0 and is answered with 2.2.
int WSAStartup(WORD versionRequested, LPWSADATA data) {
    const BYTE major = LOBYTE(versionRequested), minor = HIBYTE(versionRequested);
    if (major < 1 || (major == 1 && minor < 1))
        return WSAVERNOTSUPPORTED;
    if (!data)
        return WSAEFAULT;
    const WORD highest = MAKEWORD(2, 2);
    std::memset(data, 0, sizeof *data);
    data->wVersion = (major > 2 || (major == 2 && minor > 2)) ? highest : versionRequested;
    data->wHighVersion = highest;
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    Sockets& s = State();
    std::lock_guard guard(s.lock);
    ++s.startups;
    return 0;
}

int WSACleanup() {
    Sockets& s = State();
    std::lock_guard guard(s.lock);
    if (s.startups == 0)
        return Fail(WSANOTINITIALISED, SOCKET_ERROR);
    --s.startups;
    return 0;
}

int WSAGetLastError() {
    return static_cast<int>(GetLastError());
}

void WSASetLastError(int error) {
    SetLastError(static_cast<DWORD>(error));
}

int gethostname(char* name, int length) {
    if (!Started())
        return Fail(WSANOTINITIALISED, SOCKET_ERROR);
    if (!name || length <= 0)
        return Fail(WSAEFAULT, SOCKET_ERROR);
    std::string local = LocalHostName();
    if (local.empty())
        return Fail(WSAENETDOWN, SOCKET_ERROR);
    if (local.size() + 1 > static_cast<size_t>(length))
        return Fail(WSAEFAULT, SOCKET_ERROR);
    std::memcpy(name, local.c_str(), local.size() + 1);
    return 0;
}

hostent* gethostbyname(const char* name) {
    if (!Started())
        return Fail(WSANOTINITIALISED, static_cast<hostent*>(nullptr));
    thread_local HostEntry t;
    std::string wanted = name ? std::string(name) : LocalHostName();
    std::vector<std::uint32_t> addresses;
    if (!Resolve(wanted, addresses))
        return Fail(WSAHOST_NOT_FOUND, static_cast<hostent*>(nullptr));
    // The thread's entry changes only from here on, so a failed lookup leaves the previous result
    // intact. The name and the addresses must be in place before pointers to them are taken, as
    // replacing them later would leave those pointers dangling.
    t.name = std::move(wanted);
    t.addresses = std::move(addresses);
    t.addressList.clear();
    for (std::uint32_t& a : t.addresses)
        t.addressList.push_back(reinterpret_cast<char*>(&a));
    t.addressList.push_back(nullptr);
    t.entry.h_name = t.name.data();
    t.entry.h_aliases = t.aliases;
    t.entry.h_addrtype = AF_INET;
    t.entry.h_length = 4;
    t.entry.h_addr_list = t.addressList.data();
    return &t.entry;
}

char* inet_ntoa(in_addr address) {
    thread_local char text[16];
    std::string dotted = plat::posix::FormatIPv4(address.S_un.S_addr);
    std::memcpy(text, dotted.c_str(), std::min(dotted.size() + 1, sizeof text));
    text[sizeof text - 1] = 0;
    return text;
}

ULONG inet_addr(const char* text) {
    std::uint32_t address;
    return text && plat::posix::ParseIPv4(text, address) ? address : INADDR_NONE;
}

u_short htons(u_short value) {
    return Swap16(value);
}

u_short ntohs(u_short value) {
    return Swap16(value);
}

ULONG htonl(ULONG value) {
    return __builtin_bswap32(value);
}

ULONG ntohl(ULONG value) {
    return __builtin_bswap32(value);
}

SOCKET socket(int family, int type, int protocol) {
    Sockets& s = State();
    std::lock_guard guard(s.lock);
    if (s.startups == 0)
        return Fail(WSANOTINITIALISED, INVALID_SOCKET);
    if (family != AF_INET)
        return Fail(WSAEAFNOSUPPORT, INVALID_SOCKET);
    if (type != SOCK_DGRAM)
        return Fail(WSAESOCKTNOSUPPORT, INVALID_SOCKET);
    if (protocol != 0 && protocol != IPPROTO_UDP)
        return Fail(WSAEPROTONOSUPPORT, INVALID_SOCKET);
    // Comes after the argument checks, so a bad family, type or protocol reports its own error
    // even while failures are injected.
    if (s.creationError)
        return Fail(s.creationError, INVALID_SOCKET);
    int error = 0;
    int descriptor = plat::posix::OpenUdpSocket(error);
    if (descriptor < 0)
        return Fail(FromErrno(error), INVALID_SOCKET);
    // The first socket is 0x60000004 and each later one is 4 higher. A closed value is not handed
    // out again, so a stale one is answered with WSAENOTSOCK instead of reaching a newer socket.
    s.next += 4;
    s.open.emplace(s.next, descriptor);
    return s.next;
}

int sendto(SOCKET handle, const char* buffer, int length, int flags, const sockaddr* to,
           int toLength) {
    Sockets& s = State();
    // Held while sending, so that a concurrent closesocket cannot hand the descriptor on.
    std::lock_guard guard(s.lock);
    auto it = s.open.find(handle);
    if (int error = SocketError(s, it); error != 0)
        return Fail(error, SOCKET_ERROR);
    if (length < 0 || (!buffer && length > 0))
        return Fail(WSAEFAULT, SOCKET_ERROR);
    if (flags != 0)
        return Fail(WSAEOPNOTSUPP, SOCKET_ERROR);
    if (!to || toLength < static_cast<int>(sizeof(sockaddr_in)))
        return Fail(WSAEFAULT, SOCKET_ERROR);
    sockaddr_in destination;
    // Copied because the caller's address is declared as a sockaddr and need not be aligned for a
    // sockaddr_in.
    std::memcpy(&destination, to, sizeof destination);
    if (destination.sin_family != AF_INET)
        return Fail(WSAEAFNOSUPPORT, SOCKET_ERROR);
    if (destination.sin_port == 0 || destination.sin_addr.S_un.S_addr == INADDR_ANY)
        return Fail(WSAEADDRNOTAVAIL, SOCKET_ERROR);
    int error = 0;
    std::ptrdiff_t sent =
        plat::posix::SendDatagram(it->second, buffer, static_cast<size_t>(length),
                                  destination.sin_addr.S_un.S_addr, destination.sin_port, error);
    if (sent < 0)
        return Fail(FromErrno(error), SOCKET_ERROR);
    return static_cast<int>(sent);
}

int closesocket(SOCKET handle) {
    Sockets& s = State();
    std::lock_guard guard(s.lock);
    auto it = s.open.find(handle);
    if (int error = SocketError(s, it); error != 0)
        return Fail(error, SOCKET_ERROR);
    // Closing and erasing under one lock keeps other threads from finding an entry whose
    // descriptor the host may already have given to another file.
    plat::posix::CloseDescriptor(it->second);
    s.open.erase(it);
    return 0;
}

void plat::SetLocalHostName(const std::string& name) {
    Sockets& s = State();
    std::lock_guard guard(s.lock);
    s.localHostName = name;
}

// The address is stored as text and parsed at each lookup, so a malformed one shows up only as
// WSAHOST_NOT_FOUND from gethostbyname. A second call for the same name, in whatever case,
// replaces the first.
void plat::SetHostAddress(const std::string& name, const std::string& dottedAddress) {
    Sockets& s = State();
    std::lock_guard guard(s.lock);
    s.hosts[Lower(name)] = dottedAddress;
}

void plat::ClearHostAddresses() {
    Sockets& s = State();
    std::lock_guard guard(s.lock);
    s.hosts.clear();
}

void plat::FailSocketCreation(int error) {
    Sockets& s = State();
    std::lock_guard guard(s.lock);
    s.creationError = error;
}

// WSACleanup does not touch the table, so sockets left open still count after it.
size_t plat::OpenSocketCount() {
    Sockets& s = State();
    std::lock_guard guard(s.lock);
    return s.open.size();
}
