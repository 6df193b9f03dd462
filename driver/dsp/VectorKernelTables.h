// The kernel tables of the vector levels, one per source file (VectorKernelsSse2.cpp and the
// like). x86 only, and left out of a build that runs the plain forms only; the selectors reach
// them through KernelTableAt.
#pragma once

#include "driver/dsp/KernelDispatch.h"

#if (defined(__x86_64__) || defined(__i386__)) && !defined(VX_PLAIN_KERNELS_ONLY)
#define VX_VECTOR_KERNELS 1
extern const KernelTable Sse2KernelTable;
extern const KernelTable Sse41KernelTable;
extern const KernelTable Avx2KernelTable;
extern const KernelTable Avx512KernelTable;
#else
#define VX_VECTOR_KERNELS 0
#endif
