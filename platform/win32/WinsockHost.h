// The host's side of the Winsock layer (Winsock.cpp): the POSIX socket and resolver calls, kept in
// their own source because the POSIX headers declare the same names as the Windows ones.
// Addresses are IPv4 in network byte order; failures report errno values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::posix {

bool LocalHostName(std::string& name);
// A dotted address in any form inet_aton accepts.
bool ParseIPv4(const char* text, std::uint32_t& address);
std::string FormatIPv4(std::uint32_t address);
// The IPv4 addresses of a name from the host's resolver, in its order.
bool ResolveIPv4(const std::string& name, std::vector<std::uint32_t>& addresses);

// A UDP socket's descriptor, or -1 with the errno value in error.
int OpenUdpSocket(int& error);
// The bytes sent, or -1 with the errno value in error.
std::ptrdiff_t SendDatagram(int descriptor, const void* data, std::size_t size,
                            std::uint32_t address, std::uint16_t port, int& error);
void CloseDescriptor(int descriptor);

} // namespace plat::posix
