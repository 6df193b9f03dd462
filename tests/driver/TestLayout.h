// Sub-stream layouts for tests: the excluded count always matches the mask.
#pragma once

#include "driver/ring/SubStreamLayout.h"

inline SubStreamLayout Layout(ULONG format, ULONG channels, ULONG mask = 0) {
    ULONG excluded = 0;
    for (ULONG c = 0; c < channels && c < 32; ++c)
        excluded += (mask >> c) & 1;
    return {format, channels, excluded, mask};
}
