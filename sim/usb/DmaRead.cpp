#include "sim/usb/DmaRead.h"

#include <cstdint>

namespace UsbSim {

// Volatile loads keep the compiler from turning the loop into a library copy, which the
// thread checker would see.
__attribute__((no_sanitize("thread"))) void DmaRead(void* to, const void* from, std::size_t bytes) {
    auto* out = static_cast<unsigned char*>(to);
    auto* in = static_cast<const volatile unsigned char*>(from);
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = in[i];
}

} // namespace UsbSim
