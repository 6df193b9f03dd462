/*
 * Turns code addresses into readable text and records where a call into the layer came from.
 * CaptureSite stores bare addresses in a fixed array, and DescribeSite later formats them through
 * DescribeAddress, so a capture does no symbol lookup. A null slot ends a site.
 */
#include "platform/nt/Symbols.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>

namespace nt {

std::string DescribeAddress(const void* address) {
    char text[512];
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        std::snprintf(text, sizeof text, "%p", address);
        return text;
    }
    const char* module = std::strrchr(info.dli_fname, '/');
    module = module != nullptr ? module + 1 : info.dli_fname;
    auto offset = [&](const void* base) {
        return static_cast<size_t>(static_cast<const char*>(address) -
                                   static_cast<const char*>(base));
    };
    // The offset counts from the symbol when one is known, else from the module's load base: base
    // 0x1000 and address 0x1234 print as +0x234.
    if (info.dli_sname != nullptr)
        std::snprintf(text, sizeof text, "%s(%s+0x%zx)", module, info.dli_sname,
                      offset(info.dli_saddr));
    else
        std::snprintf(text, sizeof text, "%s+0x%zx", module, offset(info.dli_fbase));
    return text;
}

// Unwinding the frames above the caller costs microseconds: the builds that run the tests (with
// a sanitizer) record them, the others only the caller, so the pool's hot path stays cheap.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kDeepSites = true;
#else
constexpr bool kDeepSites = false;
#endif

void CaptureSite(void* caller, void* (&site)[kSiteDepth]) {
    if (!kDeepSites) {
        site[0] = caller;
        for (int i = 1; i < kSiteDepth; ++i)
            site[i] = nullptr;
        return;
    }
    // Eight extra slots leave room for the frames below the caller, CaptureSite's own among them,
    // which the loop skips. If the caller is not in the trace, first ends equal to depth and the
    // remaining slots become null.
    void* frames[kSiteDepth + 8] = {};
    int depth = backtrace(frames, kSiteDepth + 8);
    int first = 0;
    while (first < depth && frames[first] != caller)
        ++first;
    site[0] = caller;
    for (int i = 1; i < kSiteDepth; ++i)
        site[i] = first + i < depth ? frames[first + i] : nullptr;
}

std::string DescribeSite(void* const (&site)[kSiteDepth]) {
    std::string text;
    for (void* frame : site) {
        if (frame == nullptr)
            break;
        if (!text.empty())
            text += " <- ";
        text += DescribeAddress(frame);
    }
    return text.empty() ? "unknown site" : text;
}

} // namespace nt
