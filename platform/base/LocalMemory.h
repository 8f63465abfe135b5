#pragma once

// The handheld's local heap calls. Blocks handed out by one layer call and freed by its caller
// (buffers the object store grows for CeReadRecordProps) come from here, so LocalFree is the
// one right way to give them back.

#include "platform/base/Types.h"

using HLOCAL = HANDLE;

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)

// Null (ERROR_NOT_ENOUGH_MEMORY) when the block cannot be had. A moveable block is handed out
// as its address too, so the handle is the pointer either way.
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
// Null (ERROR_NOT_ENOUGH_MEMORY) with the old block untouched on failure; LMEM_ZEROINIT clears
// the grown part.
HLOCAL LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags);
// Null on success, as on the handheld; null is accepted and ignored.
HLOCAL LocalFree(HLOCAL hMem);
// The size asked for when the block was made (0 for null).
SIZE_T LocalSize(HLOCAL hMem);
