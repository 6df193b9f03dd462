// Gives the shared move templates 64-byte vectors; the returned loop needs a CPU with AVX-512F.
#define TRAFFIC_TARGET __attribute__((target("avx512f")))

#include <immintrin.h>

#include <cstddef>

namespace {

struct Ops512 {
    using Vector = __m512i;
    // A step from 4-byte to 3-byte samples thus loads 256 bytes and stores 192.
    static constexpr size_t Bytes = 64;
    TRAFFIC_TARGET static Vector Load(const unsigned char* p) { return _mm512_loadu_si512(p); }
    TRAFFIC_TARGET static void Store(unsigned char* p, Vector a, Vector b) {
        _mm512_storeu_si512(p, _mm512_or_si512(a, b));
    }
};

} // namespace

#include "bench/dsp_kernels/TrafficMove.h"

TrafficLoop TrafficLoop512(unsigned sourceBytes, unsigned destinationBytes) {
    return MoveFor<Ops512>(sourceBytes, destinationBytes);
}
