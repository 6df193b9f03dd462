// What the topology knows of one audio endpoint: the record the topology fills for every stereo
// pair, channel group or multichannel set of a direction, and that an audio filter factory keeps
// a copy of. Also the jack codes of the stream configuration and the endpoints' media categories.
#pragma once

#include "driver/UsbAudioProtocol.h"
#include "platform/base/Types.h"

constexpr ULONG EndpointNameChars = 32; // the name field, NUL included

// Endpoint kinds of a description.
constexpr LONG EndpointKindLine = 0;
constexpr LONG EndpointKindDigital = 1;
constexpr LONG EndpointKindMixed = 3;
constexpr LONG EndpointKindUnknown = -1;

struct EndpointDescription {
    ULONG osVersion;
    WCHAR name[EndpointNameChars];
    ULONG firstChannel; // among the host channels of its direction
    ULONG channelCount;
    LONG kind;
    UCHAR primary;
    UCHAR capture;
    UCHAR digital; // some channel is digital
    const GUID* category;
    ULONG lowestRate;
    ULONG highestRate;
    UCHAR enable;
};

// Jack codes, one per host channel in the stream configuration.
constexpr ULONG JackCodeLine = 0x6C696E65;     // 'line'
constexpr ULONG JackCodeSpdif = 0x73706466;    // 'spdf'
constexpr ULONG JackCodeSpdifOut = 0x7370646F; // 'spdo'

inline bool IsDigitalJack(ULONG code) {
    return code == JackCodeSpdif || code == JackCodeSpdifOut;
}

// A media category: the GUID an endpoint carries and the name registered for it.
struct MediaCategory {
    GUID guid;
    const WCHAR* name;
};

constexpr ULONG MediaCategoryCount = 24;
extern const MediaCategory MediaCategories[MediaCategoryCount];

// Indices into MediaCategories.
constexpr ULONG MediaCategoryMultichannel = 0;
constexpr ULONG MediaCategoryFirstLinePair = 1; // Line 1/2 .. Line 15/16 follow
constexpr ULONG MediaCategoryLinePairs = 8;
constexpr ULONG MediaCategorySpdif = 10;

// The category of the k-th line stereo pair of a direction; pairs from the eighth on share the
// last one.
const GUID* LinePairCategory(ULONG k);
inline const GUID* SpdifCategory() {
    return &MediaCategories[MediaCategorySpdif].guid;
}
inline const GUID* MultichannelCategory() {
    return &MediaCategories[MediaCategoryMultichannel].guid;
}
