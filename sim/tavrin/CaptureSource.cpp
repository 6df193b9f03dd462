/*
 * Produces the frames of a capture stream, either computed from the frame number or taken from
 * queued playback packets. Tick adds to the backlog, and Take and Lose use it up through
 * FillFrame, which alone advances the stream position and the loopback queue. Loop decodes
 * playback packets into that queue, already converted to the capture's resolution and stamped with
 * the interval from which they may be heard.
 */
#include "sim/tavrin/CaptureSource.h"

#include <algorithm>

namespace TavrinSim {

CaptureSource::CaptureSource(const SampleFormat& format, CapturePattern pattern,
                             std::function<LONG(ULONG, ULONG64)> generator, ULONG delayIntervals)
    : format_(format), pattern_(pattern), generator_(std::move(generator)), delay_(delayIntervals) {
}

LONG CaptureSource::Expected(UCHAR channel, ULONG64 frame) const {
    switch (pattern_) {
    case CapturePattern::Ramp:
        // Channels start 256 apart: channel 2 at frame 5 is 517 before wrapping to the sample
        // width.
        return WrapSample((LONG64{channel} << 8) + static_cast<LONG64>(frame), format_.bits);
    case CapturePattern::Counter:
        // Numbers the samples in interleaved order: with two channels, frame 3 of channel 1 is 7.
        return WrapSample(static_cast<LONG64>(frame * format_.channels + channel), format_.bits);
    case CapturePattern::Generator:
        return generator_ ? WrapSample(generator_(channel, frame), format_.bits) : 0;
    case CapturePattern::Loopback:
        break;
    }
    return 0;
}

void CaptureSource::FillFrame(UCHAR* at, ULONG64 interval) {
    // A looped frame is taken whole: every channel from the same playback frame.
    const bool looped = pattern_ == CapturePattern::Loopback;
    bool haveLoop = false;
    Looped* source = nullptr;
    if (looped) {
        // An entry is used up once its read frames cover its samples: 6 stereo frames are 12
        // samples, so it goes when read is 6. It is removed here, on the next call, so that source
        // stays valid through the loop below.
        while (!looped_.empty() &&
               looped_.front().read * looped_.front().channels >= looped_.front().samples.size()) {
            looped_.pop_front();
        }
        // Only the front entry is considered. While it is not yet due the frame is silent and the
        // entry keeps its place, so playback samples are delayed rather than skipped.
        haveLoop = !looped_.empty() && looped_.front().availableAt <= interval;
        source = haveLoop ? &looped_.front() : nullptr;
    }
    for (UCHAR c = 0; c < format_.channels; ++c) {
        LONG value = 0;
        if (!looped) {
            // Capture channels beyond those of the playback packet keep the value 0.
            value = Expected(c, next_);
        } else if (source != nullptr && c < source->channels) {
            value = source->samples[source->read * source->channels + c];
        }
        EncodeSample(at + c * format_.subframe, value, format_);
    }
    if (source != nullptr) {
        ++source->read;
    }
    ++next_;
}

ULONG CaptureSource::Take(UCHAR* data, ULONG maxFrames, ULONG64 interval) {
    // The minimum is taken in 64 bits, since narrowing the backlog first could cut it; the result
    // fits because it is at most maxFrames.
    const auto frames = static_cast<ULONG>(std::min<ULONG64>(backlog_, maxFrames));
    for (ULONG i = 0; i < frames; ++i) {
        FillFrame(data + i * format_.FrameBytes(), interval);
    }
    backlog_ -= frames;
    return frames;
}

void CaptureSource::Lose(ULONG frames, ULONG64 interval) {
    std::vector<UCHAR> scratch(format_.FrameBytes());
    const auto lost = static_cast<ULONG>(std::min<ULONG64>(backlog_, frames));
    // The frames are really generated, into scratch, so the position and loopback queue advance as
    // if they had been sent and the next packet shows the gap.
    for (ULONG i = 0; i < lost; ++i) {
        FillFrame(scratch.data(), interval);
    }
    backlog_ -= lost;
}

void CaptureSource::Loop(const UCHAR* bytes, ULONG length, const SampleFormat& format,
                         ULONG64 interval) {
    // A frame size of zero would keep the loop below from ever advancing.
    if (pattern_ != CapturePattern::Loopback || format.FrameBytes() == 0) {
        return;
    }
    Looped entry{interval + delay_, {}, format.channels};
    // Aligns the top bits of the two formats: from 16 to 24 bits the sample 1 becomes 256, and
    // from 24 to 16 bits 256 becomes 1.
    const int shift = format_.bits - format.bits;
    for (ULONG at = 0; at + format.FrameBytes() <= length; at += format.FrameBytes()) {
        for (UCHAR c = 0; c < format.channels; ++c) {
            const LONG v = DecodeSample(bytes + at + c * format.subframe, format);
            entry.samples.push_back(shift >= 0 ? static_cast<LONG>(static_cast<ULONG>(v) << shift)
                                               : v >> -shift);
        }
    }
    if (!entry.samples.empty()) {
        looped_.push_back(std::move(entry));
    }
}

} // namespace TavrinSim
