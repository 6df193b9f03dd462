// The body of the traffic loops, built once per vector width: the including file defines
// TRAFFIC_TARGET (its instruction set) and an Ops type with Load(p) and Store(p, a, b) for its
// vectors before including this.
#pragma once

#include "bench/dsp_kernels/TrafficLoops.h"

#include <utility>

namespace {

#define TRAFFIC_INLINE TRAFFIC_TARGET __attribute__((always_inline)) inline

// One step: every load issued before any store; each store joins two of the loaded vectors, so
// that every load is used (a source sample is at most twice a destination sample's bytes).
template <class Ops, size_t... L, size_t... S>
TRAFFIC_INLINE void Step(const unsigned char* s, unsigned char* d, std::index_sequence<L...>,
                         std::index_sequence<S...>) {
    constexpr size_t Loads = sizeof...(L);
    const typename Ops::Vector v[Loads] = {Ops::Load(s + L * Ops::Bytes)...};
    (Ops::Store(d + S * Ops::Bytes, v[S % Loads], v[(S + sizeof...(S)) % Loads]), ...);
}

template <class Ops, size_t Loads, size_t Stores>
TRAFFIC_TARGET void Move(const unsigned char* s, size_t read, unsigned char* d, size_t written) {
    constexpr size_t In = Loads * Ops::Bytes;
    constexpr size_t Out = Stores * Ops::Bytes;
    const auto loads = std::make_index_sequence<Loads>{};
    const auto stores = std::make_index_sequence<Stores>{};
    size_t i = 0;
    size_t o = 0;
    for (; o + Out <= written; o += Out, i += In)
        Step<Ops>(s + i, d + o, loads, stores);
    if (o < written) {
        const bool whole = written >= Out;
        Step<Ops>(s + (whole ? read - In : 0), d + (whole ? written - Out : 0), loads, stores);
    }
}

template <class Ops, size_t Loads>
TrafficLoop MoveTo(unsigned destinationBytes) {
    switch (destinationBytes) {
    case 2:
        return Move<Ops, Loads, 2>;
    case 3:
        return Move<Ops, Loads, 3>;
    case 4:
        return Move<Ops, Loads, 4>;
    default:
        return nullptr;
    }
}

template <class Ops>
TrafficLoop MoveFor(unsigned sourceBytes, unsigned destinationBytes) {
    switch (sourceBytes) {
    case 2:
        return MoveTo<Ops, 2>(destinationBytes);
    case 3:
        return MoveTo<Ops, 3>(destinationBytes);
    case 4:
        return MoveTo<Ops, 4>(destinationBytes);
    default:
        return nullptr;
    }
}

} // namespace
