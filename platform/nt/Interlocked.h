// The interlocked operations for kernel code: the same full-barrier functions that user mode
// has (InterlockedIncrement and the rest, declared by the Win32 layer as inline functions, so
// kernel code does not link that layer).
#pragma once

#include "platform/win32/Sync.h"
