/*
 * Writes an audio endpoint into the process registry the way the system would have stored it.
 * SeedAudioEndpoint creates the key that AudioEndpointProperties names and sets the values the
 * seed holds; StoredFormat builds bytes fit for the seed's formats. Nothing is reported back: when
 * the key cannot be created, no value is written.
 */
#include "sim/machine/AudioEndpointStore.h"

#include "platform/base/RegistryProcess.h"
#include "platform/ks/KsMedia.h"

#include <cstring>

namespace MachineSim {

std::vector<BYTE> StoredFormat(WORD channels, WORD bits, DWORD rate, bool extensible) {
    WAVEFORMATEXTENSIBLE wave{};
    wave.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    wave.Format.nChannels = channels;
    wave.Format.nSamplesPerSec = rate;
    // Two 24-bit channels make 6 bytes a frame, which at 48000 Hz is 288000 bytes a second.
    wave.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * rate;
    wave.Format.wBitsPerSample = bits;
    wave.Format.cbSize = extensible ? 22 : 0;
    wave.Samples.wValidBitsPerSample = bits;
    wave.dwChannelMask = channels == 2 ? KSAUDIO_SPEAKER_STEREO : 0;
    wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    // WAVEFORMATEXTENSIBLE begins with a WAVEFORMATEX, so the plain form is a copy of its first 18
    // bytes and the fields set after them are dropped. The value is 48 bytes long when extensible,
    // else 26.
    const size_t waveBytes = extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    std::vector<BYTE> value(8 + waveBytes, 0);
    value[0] = 0x41; // the store's own header bytes; the driver leaves them alone
    value[4] = 0x01;
    std::memcpy(value.data() + 8, &wave, waveBytes);
    return value;
}

std::u16string AudioEndpointProperties(bool capture, const std::u16string& id) {
    return std::u16string(kAudioEndpointsKey) + (capture ? u"\\Capture\\" : u"\\Render\\") + id +
           u"\\Properties";
}

void SeedAudioEndpoint(const AudioEndpointSeed& seed) {
    plat::RegistryStore& registry = plat::ProcessRegistry();
    plat::RegKey key;
    if (registry.CreateKey(nullptr, AudioEndpointProperties(seed.capture, seed.id),
                           plat::RegistryView::Native, 0, key) != plat::RegResult::Ok)
        return;
    if (seed.instance) {
        // REG_SZ data includes its terminator, so one is appended and counted in the byte size.
        const std::u16string text = *seed.instance + u'\0';
        registry.SetValue(key, kEndpointInstanceValue, REG_SZ, text.data(),
                          text.size() * sizeof(char16_t));
    }
    for (int v = 0; v < 3; ++v) {
        if (seed.formats[v])
            registry.SetValue(key, kEndpointFormatValues[v], REG_BINARY, seed.formats[v]->data(),
                              seed.formats[v]->size());
    }
}

} // namespace MachineSim
