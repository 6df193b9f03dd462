// The system's audio endpoint store as the machine seeds it: one key per endpoint under
// ...\MMDevices\Audio\Render or \Capture, whose Properties hold the device-instance string of the
// device that offers it and the stored formats (an 8-byte header, then a wave format).
#pragma once

#include "platform/base/Types.h"

#include <optional>
#include <string>
#include <vector>

namespace MachineSim {

inline constexpr char16_t kAudioEndpointsKey[] =
    u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio";
inline constexpr char16_t kEndpointInstanceValue[] = u"{b3f8fa53-0004-438e-9003-51a46e139bfc},2";
inline constexpr const char16_t* kEndpointFormatValues[3] = {
    u"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0", u"{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0",
    u"{3d6e1656-2e50-4c4c-8d85-d0acae3c6c68},2"};

struct AudioEndpointSeed {
    bool capture = false;
    std::u16string id;                           // the endpoint key's name
    std::optional<std::u16string> instance;      // REG_SZ; none: not written
    std::optional<std::vector<BYTE>> formats[3]; // REG_BINARY; none: not written
};

// A stored format value: the 8-byte header, then a WAVEFORMATEX (extensible when `extensible`).
std::vector<BYTE> StoredFormat(WORD channels, WORD bits, DWORD rate, bool extensible = true);

void SeedAudioEndpoint(const AudioEndpointSeed& seed);
// The kernel path of the endpoint's Properties key.
std::u16string AudioEndpointProperties(bool capture, const std::u16string& id);

} // namespace MachineSim
