#pragma once

// What the parts of CGSMDevice (transactions, unsolicited codes, card identification) share.
// Internal to the device layer.

#include "gsm/GsmCoreTrace.h"
#include "gsm/GsmDialect.h"

#include "platform/base/String.h"

#include <string>

namespace gsm::detail {

inline CPartTrace& DeviceTrace() {
    return GetGsmCoreTrace();
}

// One byte per character as the phone takes it; a character beyond 8 bits goes as '?'.
inline std::string ToBytes(const CString& text) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.GetLength()));
    for (wchar_t ch : text.View())
        bytes += static_cast<char>(ch <= 0xFF ? ch : '?');
    return bytes;
}

} // namespace gsm::detail
