/*
 * Hands out list handles from one atomic counter, starting at 1.
 */
#include "VXFramework/Renderer/Polyline.h"

#include <atomic>

namespace VX {

int NextGeometryHandle() {
    static std::atomic<int> serial{0};
    return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace VX
