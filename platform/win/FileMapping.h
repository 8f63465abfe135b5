#pragma once

// Memory shared between programs: CreateFileMapping on no file (INVALID_HANDLE_VALUE) makes a
// block of memory; with a name, every program of the device root that creates or opens that
// name maps the same bytes. The block lives while any program holds a handle or a view.

#include "platform/base/Types.h"

#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif

#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_WRITECOPY 0x08u
#define SEC_COMMIT 0x08000000u

#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

// Only memory blocks (file INVALID_HANDLE_VALUE) are supported; a size of 0 fails with
// ERROR_INVALID_PARAMETER. An existing name keeps its size and leaves ERROR_ALREADY_EXISTS.
HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                         DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCTSTR name);
// ERROR_FILE_NOT_FOUND when no block has the name.
HANDLE OpenFileMapping(DWORD desiredAccess, BOOL inheritHandle, LPCTSTR name);
// `bytes` 0 maps from the offset to the end; a range past the end fails with
// ERROR_INVALID_PARAMETER.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T bytes);
// ERROR_INVALID_ADDRESS for an address that is not the start of a view.
BOOL UnmapViewOfFile(LPCVOID baseAddress);
