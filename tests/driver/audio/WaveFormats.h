// Connection formats and data ranges of audio pins, built field by field as the system's audio
// engine builds them.
#pragma once

#include "platform/ks/KsMedia.h"
#include "platform/ks/KsRecords.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace AudioTest {

// The defaults describe a consistent format: stereo, 16-bit PCM at 48000 Hz in the extensible
// form. A test changes just the fields it is about.
struct WaveSpec {
    WORD channels = 2;
    WORD bits = 16;
    DWORD rate = 48000;
    bool extensible = true;
    bool dsound = false;
    WORD blockAlign = 0; // 0: channels x bits / 8
    ULONG cut = 0;       // bytes left out at the end of the format
    // Goes into the KSDATAFORMAT header only; the SubFormat inside the extensible wave format
    // stays PCM.
    GUID subFormat = KSDATAFORMAT_SUBTYPE_PCM;
    WORD tag = 0; // 0: PCM or extensible
};

// A KSDATAFORMAT with its wave format behind it.
inline std::vector<BYTE> WaveFormat(const WaveSpec& s) {
    const ULONG offset = s.dsound ? kWaveFormatOffsetDsound : kWaveFormatOffsetWaveFormatEx;
    const ULONG waveBytes = s.extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    // The cut may be at most waveBytes, or the unsigned room left for the wave format would wrap
    // in the last copy. FormatSize is taken from the shortened buffer, so it agrees with the bytes
    // present.
    std::vector<BYTE> bytes(offset + waveBytes - s.cut, 0);
    KSDATAFORMAT head{};
    head.FormatSize = static_cast<ULONG>(bytes.size());
    head.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    head.SubFormat = s.subFormat;
    head.Specifier = s.dsound ? KSDATAFORMAT_SPECIFIER_DSOUND : KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    std::memcpy(bytes.data(), &head, sizeof head);
    WAVEFORMATEXTENSIBLE wave{};
    wave.Format.wFormatTag = s.tag != 0     ? s.tag
                             : s.extensible ? WAVE_FORMAT_EXTENSIBLE
                                            : WAVE_FORMAT_PCM;
    wave.Format.nChannels = s.channels;
    wave.Format.nSamplesPerSec = s.rate;
    // By default 2 channels x 16 bits / 8 gives 4 bytes a frame, and 4 x 48000 gives 192000 bytes
    // a second. An overridden alignment carries into the byte rate too.
    wave.Format.nBlockAlign =
        s.blockAlign != 0 ? s.blockAlign : static_cast<WORD>(s.channels * s.bits / 8);
    wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * s.rate;
    wave.Format.wBitsPerSample = s.bits;
    // The 22 bytes by which the extensible structure exceeds WAVEFORMATEX.
    wave.Format.cbSize = s.extensible ? 22 : 0;
    wave.Samples.wValidBitsPerSample = s.bits;
    wave.dwChannelMask = s.channels == 2 ? KSAUDIO_SPEAKER_STEREO : 0;
    wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    // The extensible structure is filled in either form; copying only waveBytes drops its tail for
    // the plain one, and the smaller bound respects the cut.
    std::memcpy(bytes.data() + offset, &wave, std::min<size_t>(waveBytes, bytes.size() - offset));
    return bytes;
}

// Left at their defaults, the rates span 8000 to 192000 Hz; equal minimum and maximum values pin a
// single rate or bit depth.
inline KSDATARANGE_AUDIO AudioRange(ULONG channels, ULONG minBits, ULONG maxBits,
                                    ULONG minRate = 8000, ULONG maxRate = 192000,
                                    const GUID& specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX) {
    KSDATARANGE_AUDIO range{};
    range.DataRange = {
        {{sizeof range, 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM, specifier}}};
    range.MaximumChannels = channels;
    range.MinimumBitsPerSample = minBits;
    range.MaximumBitsPerSample = maxBits;
    range.MinimumSampleFrequency = minRate;
    range.MaximumSampleFrequency = maxRate;
    return range;
}

} // namespace AudioTest
