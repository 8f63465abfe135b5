/*
 * Answers run-time class queries by comparing names as text, so equal strings match wherever they
 * are stored.
 */
#include "gsm/GsmBaseService.h"

#include <cwchar>

namespace {
constexpr const wchar_t* kGsmBaseServiceName = L"CGsmBaseService";
}

const wchar_t* CGsmBaseService::getnclassname() const {
    return kGsmBaseServiceName;
}

const wchar_t* CGsmBaseService::getnclass() const {
    return kGsmBaseServiceName;
}

// Exact class only, case-sensitive; null gives false before wcscmp could read it.
bool CGsmBaseService::isnclass(const wchar_t* name) const {
    return name != nullptr && std::wcscmp(name, kGsmBaseServiceName) == 0;
}

bool CGsmBaseService::isnclassderivedfrom(const wchar_t* name) const {
    if (name != nullptr && std::wcscmp(name, kGsmBaseServiceName) == 0)
        return true;
    // Any other name, null included, is left to the base class to answer.
    return CBaseService::isnclassderivedfrom(name);
}
