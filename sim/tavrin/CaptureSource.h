// The samples of one capture stream. The device clock adds its ticks to a backlog; each IN
// packet takes whole sample frames from the backlog, as many as fit, so a packet the device could
// not send leaves its frames for the next one and the stream stays continuous. Frame n of the
// stream holds, per channel, the ramp or counter value for n, the test generator's value, or the
// playback stream's sample that arrived `delay` bus intervals earlier (silence when there is none).
#pragma once

#include "sim/tavrin/SampleFormat.h"
#include "sim/tavrin/TavrinConfig.h"

#include <deque>
#include <functional>

namespace TavrinSim {

class CaptureSource {
public:
    CaptureSource(const SampleFormat& format, CapturePattern pattern,
                  std::function<LONG(ULONG, ULONG64)> generator, ULONG delayIntervals);

    const SampleFormat& Format() const { return format_; }
    // The value of channel `channel` at frame `frame` of the stream for the ramp, counter and
    // generator patterns (0 for loopback).
    LONG Expected(UCHAR channel, ULONG64 frame) const;

    void Tick(ULONG64 frames) { backlog_ += frames; }
    // Writes up to maxFrames frames of the backlog into `data`; returns the frames written.
    ULONG Take(UCHAR* data, ULONG maxFrames, ULONG64 interval);
    // Drops up to `frames` frames of the backlog as if sent (a lost packet).
    void Lose(ULONG frames, ULONG64 interval);
    // Empty backlog; the stream goes on from the next frame.
    void ResetBacklog() { backlog_ = 0; }

    // A playback packet for the loopback pattern, arrived in bus interval `interval`.
    void Loop(const UCHAR* bytes, ULONG length, const SampleFormat& format, ULONG64 interval);

    ULONG64 FramesSent() const { return next_; }
    ULONG64 Backlog() const { return backlog_; }

private:
    void FillFrame(UCHAR* at, ULONG64 interval);

    struct Looped {
        ULONG64 availableAt;
        std::vector<LONG> samples; // interleaved, in the capture's bit resolution
        UCHAR channels;
        size_t read = 0; // frames taken
    };

    SampleFormat format_;
    CapturePattern pattern_;
    std::function<LONG(ULONG, ULONG64)> generator_;
    ULONG delay_;
    ULONG64 backlog_ = 0;
    ULONG64 next_ = 0; // the next frame of the stream
    std::deque<Looped> looped_;
};

} // namespace TavrinSim
