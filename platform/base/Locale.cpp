#include "platform/base/Locale.h"

#include "platform/base/Error.h"

#include <cwchar>

int GetLocaleInfo(LCID, DWORD item, LPWSTR data, int size) {
    const wchar_t* text = nullptr;
    switch (item & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP)) {
    case LOCALE_SCURRENCY:
        text = L"$";
        break;
    case LOCALE_SDECIMAL:
        text = L".";
        break;
    case LOCALE_STHOUSAND:
        text = L",";
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int needed = static_cast<int>(std::wcslen(text)) + 1;
    if (size == 0)
        return needed;
    if (!data || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(data, text, static_cast<std::size_t>(needed));
    return needed;
}
