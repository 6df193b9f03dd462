// Global memory blocks: the GlobalAlloc family over the process heap.
//
// A fixed block's handle is the address of its bytes; a movable block's handle is a separate
// value that only GlobalLock turns into the address (the bytes never move here, but callers may
// not rely on that). GlobalSize is the size asked for, exactly. Every call validates its handle
// against the live blocks, so a stale or foreign handle fails with ERROR_INVALID_HANDLE instead
// of touching freed memory. A movable block of 0 bytes has no bytes: GlobalLock gives null
// (ERROR_DISCARDED). GlobalFree frees a block whether or not it is locked, as on Windows.
//
// Fault sites (platform/base/UserFaults.h): "GlobalAlloc" (null, ERROR_NOT_ENOUGH_MEMORY) and
// "GlobalLock" (null, ERROR_NOT_ENOUGH_MEMORY; the lock count unchanged).
#pragma once

#include "platform/base/Types.h"

using HGLOBAL = HANDLE;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_SHARE = 0x2000; // accepted and ignored, as GMEM_DDESHARE
constexpr UINT GMEM_DDESHARE = GMEM_SHARE;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Null with ERROR_NOT_ENOUGH_MEMORY when the heap refuses, ERROR_INVALID_PARAMETER for flags
// other than those above.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address; a movable block's lock count grows by one. A fixed block is always
// locked. Null with ERROR_INVALID_HANDLE for a handle that names no live block.
LPVOID GlobalLock(HGLOBAL memory);
// Lowers a movable block's lock count: nonzero while it stays locked; 0 with NO_ERROR when it
// reaches 0, 0 with ERROR_NOT_LOCKED when it was not locked. A fixed block gives TRUE.
BOOL GlobalUnlock(HGLOBAL memory);
// The size given to GlobalAlloc; 0 with ERROR_INVALID_HANDLE for an unknown handle.
SIZE_T GlobalSize(HGLOBAL memory);
// Null when freed (or for null); the handle itself with ERROR_INVALID_HANDLE when it names no
// live block.
HGLOBAL GlobalFree(HGLOBAL memory);

namespace plat {

// The blocks allocated and not yet freed, for leak checks in tests.
size_t LiveGlobalBlocks();

} // namespace plat
