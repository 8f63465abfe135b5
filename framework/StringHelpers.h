#pragma once

// Small parsing helpers for AT replies and the plug-ins' own texts.

#include "platform/base/Array.h"
#include "platform/base/String.h"

void split(const CString& text, wchar_t separator, CStringArray& fields);
void splitquoted(const CString& text, wchar_t separator, CStringArray& fields, wchar_t quote);
void splitlines(const CString& text, CStringArray& lines);
CString strip(const CString& text);
CString stripquotes(const CString& text, wchar_t quote);
void join(const CStringArray& parts, CString& text);
int convert2int(const CString& text);
int hex2dec(const CString& text);
// Index of the first byte equal to character[0] in 8-bit text, or -1. `length` -1 searches up
// to the terminator; any other length bounds the search.
int strfindchr(const char* text, const char* character, int length);
