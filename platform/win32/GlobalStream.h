// A COM stream over a global memory block (platform/win32/GlobalMemory.h).
//
// The stream reads the block's bytes from its position: Read, Seek (from the start, the
// position or the end; a position before the start gives STG_E_INVALIDFUNCTION, one past the
// end reads nothing) and Stat (a stream of GlobalSize bytes, no name) work; Write, SetSize,
// CopyTo, Commit, Revert, LockRegion, UnlockRegion and Clone answer E_NOTIMPL. The position is
// the stream's own: use one stream from one thread at a time.
#pragma once

#include "platform/com/Stream.h"
#include "platform/win32/GlobalMemory.h"

// A stream on the block (null: a new movable block of 0 bytes, always freed with the stream).
// With deleteOnRelease the block is freed at the stream's last Release. E_INVALIDARG for a null out
// pointer or a handle that names no live block.
HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, LPSTREAM* stream);
