#pragma once

// Muxholt: the multiplexer's stream driver, prefix "MUX", loaded by the device manager once per
// port record (MUX1: to MUX4:). It owns no hardware: each open, close, read, write and control
// call becomes a request in the port's channel block, which the port switch program serves.

#include "platform/base/Types.h"

extern "C" {
DWORD_PTR MUX_Init(LPCWSTR activeKey);
BOOL MUX_Deinit(DWORD_PTR deviceContext);
DWORD_PTR MUX_Open(DWORD_PTR deviceContext, DWORD access, DWORD shareMode);
BOOL MUX_Close(DWORD_PTR openContext);
DWORD MUX_Read(DWORD_PTR openContext, LPVOID buffer, DWORD count);
DWORD MUX_Write(DWORD_PTR openContext, LPCVOID buffer, DWORD count);
DWORD MUX_Seek(DWORD_PTR openContext, LONG distance, DWORD moveMethod);
void MUX_PowerUp(DWORD_PTR deviceContext);
void MUX_PowerDown(DWORD_PTR deviceContext);
BOOL MUX_IOControl(DWORD_PTR openContext, DWORD code, PBYTE in, DWORD inSize, PBYTE out,
                   DWORD outSize, PDWORD bytesReturned);
}
