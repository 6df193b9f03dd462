// Names for code addresses in the layer's messages and reports: "module(symbol+0x1c)", or the
// module and offset when the symbol is not exported, or the bare address.
#pragma once

#include <string>

namespace nt {

constexpr int kSiteDepth = 4;

// One code address.
std::string DescribeAddress(const void* address);
// The caller of the layer's function and, in builds with a sanitizer, the frames above it (up to
// kSiteDepth in all).
void CaptureSite(void* caller, void* (&site)[kSiteDepth]);
// "a <- b <- c" for a captured site; "unknown site" when empty.
std::string DescribeSite(void* const (&site)[kSiteDepth]);

} // namespace nt
