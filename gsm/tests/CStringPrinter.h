#pragma once

// Shows CString values in GoogleTest messages.

#include "platform/base/String.h"
#include "platform/base/TextCodec.h"

#include <ostream>

inline void PrintTo(const CString& text, std::ostream* out) {
    *out << '"' << platform::ToUtf8(text.View()) << '"';
}
