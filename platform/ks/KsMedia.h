// Audio and music media of kernel streaming: wave formats, audio and music data ranges, the
// DirectSound buffer description, the audio position, the MIDI and DirectMusic event headers, the
// synthesizer records, and their GUIDs and property ids.
//
// Wave formats are packed (WAVEFORMATEX is 18 bytes) and sit at unaligned offsets behind a
// KSDATAFORMAT (64 bytes) or a KSDSOUND_BUFFERDESC head (72 bytes): read them with memcpy.
#pragma once

#include "platform/ks/KsRecords.h"

inline constexpr GUID KSDATAFORMAT_TYPE_AUDIO = {
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_TYPE_MUSIC = {
    0xE725D360, 0x62CC, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_ANALOG = {
    0x6DBA3190, 0x67BD, 0x11CF, {0xA0, 0xF7, 0x00, 0x20, 0xAF, 0xD1, 0x56, 0xE4}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF = {
    0x00000092, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// WMA Pro carried over S/PDIF.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_WMA_SPDIF = {
    0x00000164, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_MIDI = {
    0x1D262760, 0xE957, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_MIDI_BUS = {
    0x2CA15FA0, 0x6CFE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_DIRECTMUSIC = {
    0x1A82F8BC, 0x3F8B, 0x11D2, {0xB7, 0x74, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};
inline constexpr GUID KSDATAFORMAT_SPECIFIER_WAVEFORMATEX = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID KSDATAFORMAT_SPECIFIER_DSOUND = {
    0x518590A2, 0xA184, 0x11D0, {0x85, 0x22, 0x00, 0xC0, 0x4F, 0xD9, 0xBA, 0xF3}};
inline constexpr GUID KSMUSIC_TECHNOLOGY_PORT = {
    0x86C92E60, 0x62E8, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};

inline constexpr GUID KSNODETYPE_ADC = {
    0x4D837FE0, 0xC555, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};
inline constexpr GUID KSNODETYPE_DAC = {
    0x507AE360, 0xC554, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};
inline constexpr GUID KSNODETYPE_SPEAKER = {
    0xDFF21CE1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSNODETYPE_LINE_CONNECTOR = {
    0xDFF21FE3, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSNODETYPE_SPDIF_INTERFACE = {
    0xDFF21FE5, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSNODETYPE_SYNTHESIZER = {
    0xDFF220F3, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// Pin names of MIDI streaming pins: the kernel MIDI stream render pin, the DirectMusic render pin
// and the MIDI capture pin.
inline constexpr GUID KSPINNAME_MIDI_OUT = {
    0x185FEDF8, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
inline constexpr GUID KSPINNAME_DMUSIC_OUT = {
    0xA4DF0EB5, 0xBAC9, 0x11D2, {0xB7, 0xA8, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};
inline constexpr GUID KSPINNAME_MIDI_IN = {
    0xB2EC0A7D, 0xBAC9, 0x11D2, {0xB7, 0xA8, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};
// Synthesizer class identifiers an external MIDI port answers in SYNTHCAPS.
inline constexpr GUID KSSYNTHID_EXTERNAL_MIDI_OUT = {
    0xD3F0CE1C, 0xFFFC, 0x11D1, {0x81, 0xB0, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};
inline constexpr GUID KSSYNTHID_EXTERNAL_MIDI_IN = {
    0xD3F0CE1D, 0xFFFC, 0x11D1, {0x81, 0xB0, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};

inline constexpr GUID KSPROPSETID_Audio = {
    0x45FFAAA0, 0x6E1B, 0x11D0, {0xBC, 0xF2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID KSPROPSETID_Synth = {
    0xFEDFAE25, 0xE46E, 0x11D1, {0xAA, 0xCE, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12}};
inline constexpr GUID KSPROPSETID_SynthClock = {
    0xFEDFAE26, 0xE46E, 0x11D1, {0xAA, 0xCE, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12}};

constexpr ULONG KSPROPERTY_AUDIO_POSITION = 5;
constexpr ULONG KSPROPERTY_SYNTH_CAPS = 2;
constexpr ULONG KSPROPERTY_SYNTH_PORTPARAMETERS = 3;
constexpr ULONG KSPROPERTY_SYNTH_CHANNELGROUPS = 4;
constexpr ULONG KSPROPERTY_SYNTH_LATENCYCLOCK = 6;
constexpr ULONG KSPROPERTY_SYNTH_MASTERCLOCK = 0;

constexpr WORD WAVE_FORMAT_PCM = 0x0001;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
constexpr DWORD SPEAKER_FRONT_LEFT = 0x1;
constexpr DWORD SPEAKER_FRONT_RIGHT = 0x2;
constexpr DWORD KSAUDIO_SPEAKER_STEREO = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
using PWAVEFORMATEX = WAVEFORMATEX*;
using PWAVEFORMATEXTENSIBLE = WAVEFORMATEXTENSIBLE*;
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);
static_assert(offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask) == 20);

// Where the wave format sits behind a KSDATAFORMAT with each specifier.
constexpr ULONG kWaveFormatOffsetWaveFormatEx = sizeof(KSDATAFORMAT);
constexpr ULONG kWaveFormatOffsetDsound = sizeof(KSDATAFORMAT) + 8;

// The DirectSound specifier's head: flags and control, then the wave format.
struct KSDSOUND_BUFFERDESC {
    ULONG Flags;
    ULONG Control;
    WAVEFORMATEX WaveFormatEx;
};
static_assert(offsetof(KSDSOUND_BUFFERDESC, WaveFormatEx) == 8);

struct KSDATARANGE_AUDIO {
    KSDATARANGE DataRange;
    ULONG MaximumChannels;
    ULONG MinimumBitsPerSample;
    ULONG MaximumBitsPerSample;
    ULONG MinimumSampleFrequency;
    ULONG MaximumSampleFrequency;
};
using PKSDATARANGE_AUDIO = KSDATARANGE_AUDIO*;
static_assert(sizeof(KSDATARANGE_AUDIO) == 88);

struct KSDATARANGE_MUSIC {
    KSDATARANGE DataRange;
    GUID Technology;
    ULONG Channels;
    ULONG Notes;
    ULONG ChannelMask;
};
using PKSDATARANGE_MUSIC = KSDATARANGE_MUSIC*;
static_assert(sizeof(KSDATARANGE_MUSIC) == 96);

// Byte offsets of a pin's play and write positions in its buffer.
struct KSAUDIO_POSITION {
    ULONGLONG PlayOffset;
    ULONGLONG WriteOffset;
};
using PKSAUDIO_POSITION = KSAUDIO_POSITION*;
static_assert(sizeof(KSAUDIO_POSITION) == 16);

// A kernel MIDI stream event: its head, then ByteCount MIDI bytes.
struct KSMUSICFORMAT {
    ULONG TimeDeltaMs;
    ULONG ByteCount;
};
static_assert(sizeof(KSMUSICFORMAT) == 8);

using REFERENCE_TIME = LONGLONG;

// A DirectMusic event: this 20-byte head, then cbEvent MIDI bytes, the whole padded to a multiple
// of 8. Events sit at any offset of a frame.
#pragma pack(push, 4)
struct DMUS_EVENTHEADER {
    DWORD cbEvent;
    DWORD dwChannelGroup;
    REFERENCE_TIME rtDelta;
    DWORD dwFlags;
};
#pragma pack(pop)
static_assert(sizeof(DMUS_EVENTHEADER) == 20 && offsetof(DMUS_EVENTHEADER, rtDelta) == 8);
constexpr DWORD DMUS_EVENT_STRUCTURED = 0x00000001;

struct SYNTHCAPS {
    GUID Guid;
    DWORD Flags;
    DWORD MemorySize;
    DWORD MaxChannelGroups;
    DWORD MaxVoices;
    DWORD MaxAudioChannels;
    DWORD EffectFlags;
    WCHAR Description[128];
};
static_assert(sizeof(SYNTHCAPS) == 296);
constexpr DWORD SYNTH_PC_EXTERNAL = 0x00000002;

struct SYNTH_PORTPARAMS {
    DWORD ValidParams;
    DWORD Voices;
    DWORD ChannelGroups;
    DWORD AudioChannels;
    DWORD SampleRate;
    DWORD EffectsFlags;
    DWORD Share;
};
static_assert(sizeof(SYNTH_PORTPARAMS) == 28);
constexpr DWORD SYNTH_PORTPARAMS_VOICES = 0x00000001;
constexpr DWORD SYNTH_PORTPARAMS_CHANNELGROUPS = 0x00000002;
constexpr DWORD SYNTH_PORTPARAMS_AUDIOCHANNELS = 0x00000004;
constexpr DWORD SYNTH_PORTPARAMS_SAMPLERATE = 0x00000008;
constexpr DWORD SYNTH_PORTPARAMS_EFFECTS = 0x00000020;
constexpr DWORD SYNTH_PORTPARAMS_SHARE = 0x00000040;
