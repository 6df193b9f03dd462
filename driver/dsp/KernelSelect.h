// Kernel selection: the member for a pair of format codes and a mode, looked up by layout
// (L24BELabelTable counts as L24BE) in the table of the active level (KernelDispatch.h). An unknown
// format code is a programming error of the driver and stops the system (bug check 0xDEADDEAD).
#pragma once

#include "driver/dsp/Kernels.h"

constexpr ULONG UnknownSampleFormatBugCheck = 0xDEADDEAD;

// Destination first, then source; add non-zero selects the Add member.
ConvertKernel SelectConvertKernel(ULONG destinationFormat, ULONG sourceFormat, ULONG add);
MixKernel SelectMixKernel(ULONG destinationFormat, ULONG sourceFormat, ULONG add);
PeakKernel SelectPeakKernel(ULONG format);
// The gather and scatter kernels for calls of `channels` channels (the entry of their own for 1, 2,
// 4, 6, 8 and 16).
GatherKernel SelectGatherKernel(ULONG destinationFormat, ULONG sourceFormat, ULONG add,
                                ULONG channels);
ScatterKernel SelectScatterKernel(ULONG destinationFormat, ULONG sourceFormat, ULONG add,
                                  ULONG channels);
SpreadKernel SelectSpreadKernel(ULONG destinationFormat, ULONG sourceFormat, ULONG add);
BlockKernel SelectBlockKernel(ULONG destinationFormat, ULONG sourceFormat);
