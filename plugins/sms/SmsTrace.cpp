#include "plugins/sms/SmsTrace.h"

#include "plugins/sms/SmsItem.h"

CPartTrace& SmsTrace() {
    static CPartTrace part(L"SMS");
    return part;
}

CServiceTranslator& SmsTranslator() {
    static CServiceTranslator translator;
    return translator;
}

CString SmsTranslate(const wchar_t* text) {
    return SmsTranslator().Translate(text);
}

namespace {
// Both exist from the library's load on, as the other plug-ins' do.
[[maybe_unused]] const bool created = (SmsTrace(), SmsTranslator(), true);
} // namespace
