/*
 * Writes trace lines to a text file that is opened only when the first line arrives, and shows
 * critical messages in a box instead. The box and keep-file settings are read at that opening, so
 * they must be set before the first line.
 */
#include "common/TraceFileSink.h"

#include "framework/AppManager.h"
#include "platform/base/Format.h"

namespace {

constexpr UINT kOkExclamation = 0x00000030u; // MB_OK | MB_ICONEXCLAMATION
constexpr UINT kOk = 0x00000000u;

} // namespace

// Built on the first call, so even a sink constructed during static initialization finds it ready.
Timer& GetProgramTimer() {
    static Timer timer;
    return timer;
}

CTraceFileSink::CTraceFileSink(const CString& fileName, const CString& defaultName)
    : m_strPath(CString(L"\\My Documents\\") + (fileName.IsEmpty() ? defaultName : fileName)) {
    GetProgramTimer().reset();
}

void CTraceFileSink::Write(CPartTrace* part, const CString& typeText, const CString& message) {
    OnFirstUse([this] {
        if (m_bFirstLineBox) {
            if (auto* context = CAppManager::GetAppManager())
                context->MessageBoxW(L"Tracing to file.", kOkExclamation, context->m_strCaption);
        }
        if (!m_log.open(m_strPath, m_bKeepFile))
            m_bOpenFailed = true;
    });
    // After a failed open, lines are dropped without another message.
    if (m_bOpenFailed || !m_log.isopen())
        return;
    CString prefix;
    // The number is padded to eight places: 1234 ms gives four spaces, then "1234: ".
    if (m_bTimeStamp)
        prefix = platform::Format(L"%8d: ", static_cast<int>(GetProgramTimer().gettime())).c_str();
    const CString partName = part != nullptr ? part->GetPartName() : CString();
    const std::wstring line = platform::Format(L"%s %s: %s", static_cast<const wchar_t*>(partName),
                                               static_cast<const wchar_t*>(typeText),
                                               static_cast<const wchar_t*>(message));
    m_log.write(prefix + CString(line.c_str()));
}

void CTraceFileSink::WriteCritical(CPartTrace*, const CString& message) {
    if (auto* context = CAppManager::GetAppManager())
        context->MessageBoxW(message, kOk, context->m_strCaption);
}
