// Builds the 32-byte loops from shared templates; picking a loop runs no AVX2 code, calling it
// does.
#define TRAFFIC_TARGET __attribute__((target("avx2")))

#include <immintrin.h>

#include <cstddef>

namespace {

struct Ops256 {
    using Vector = __m256i;
    static constexpr size_t Bytes = 32;
    // Unaligned access, because the last step is placed back from the end of the bytes.
    TRAFFIC_TARGET static Vector Load(const unsigned char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    TRAFFIC_TARGET static void Store(unsigned char* p, Vector a, Vector b) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_or_si256(a, b));
    }
};

} // namespace

#include "bench/dsp_kernels/TrafficMove.h"

TrafficLoop TrafficLoop256(unsigned sourceBytes, unsigned destinationBytes) {
    return MoveFor<Ops256>(sourceBytes, destinationBytes);
}
