/*
 * Creates each trace part on its first use, so it exists however early a caller traces.
 */
#include "simmanager/SimTrace.h"

#include "framework/Translator.h"

CPartTrace& SimTrace() {
    static CPartTrace part(L"Cardvale");
    return part;
}

CPartTrace& CommonTrace() {
    static CPartTrace part(L"Common");
    return part;
}

namespace cardvale {

CString Tr(const wchar_t* text) {
    return translator.Translate(text);
}

} // namespace cardvale
