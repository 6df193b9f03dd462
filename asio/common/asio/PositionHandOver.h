// PositionHandOver: the driver's own sample position and the time of the buffer switch that
// counted it, written by the buffer-switch thread and read by the host's threads as one pair. A
// sequence count brackets each write and is odd while one is under way; a reader takes the two
// words again until it finds the same even count before and after them, so it never sees the
// position of one switch with the time of another. The writer never waits and never allocates.
#pragma once

#include "asio/common/asio/Asio.h"
#include "platform/base/Types.h"

#include <atomic>

class PositionHandOver {
public:
    struct Pair {
        ULONG64 samples;
        ASIOTimeStamp time;
    };

    // From one thread at a time (the buffer-switch thread, or start before it exists). Each
    // word is stored with release order, so a reader that sees a new word also sees the odd
    // count stored before it.
    void Publish(ULONG64 samples, ASIOTimeStamp time) {
        const ULONG sequence = m_sequence.load(std::memory_order_relaxed);
        m_sequence.store(sequence + 1, std::memory_order_relaxed);
        m_samples.store(samples, std::memory_order_release);
        m_time.store(Pack(time), std::memory_order_release);
        m_sequence.store(sequence + 2, std::memory_order_release);
    }
    // The writer's own last position.
    ULONG64 Samples() const { return m_samples.load(std::memory_order_relaxed); }
    // From any thread.
    Pair Read() const {
        for (;;) {
            const ULONG before = m_sequence.load(std::memory_order_acquire);
            const ULONG64 samples = m_samples.load(std::memory_order_acquire);
            const ULONG64 time = m_time.load(std::memory_order_acquire);
            if ((before & 1) == 0 && m_sequence.load(std::memory_order_relaxed) == before)
                return {samples, Unpack(time)};
        }
    }

private:
    static ULONG64 Pack(ASIOTimeStamp time) { return (ULONG64{time.hi} << 32) | time.lo; }
    static ASIOTimeStamp Unpack(ULONG64 word) {
        return {static_cast<std::uint32_t>(word >> 32), static_cast<std::uint32_t>(word)};
    }

    std::atomic<ULONG> m_sequence{0};
    std::atomic<ULONG64> m_samples{0};
    std::atomic<ULONG64> m_time{0};
};
