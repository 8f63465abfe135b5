/*
 * Keeps the process's one application context and passes message boxes to the handler installed in
 * it. With a handler its answer is returned unchanged; without one the text and the substitute
 * answer are traced as errors, and the button follows from the box type alone. The context owns
 * its handler and deletes it on replacement and at its own end.
 */
#include "framework/AppManager.h"

#include "framework/Trace.h"

namespace {

CPartTrace& OrvelTrace() {
    static CPartTrace part(L"Orvel");
    return part;
}

// The platform's message-box button sets (low four bits of the type) and results.
constexpr UINT kButtonSetMask = 0x0000000Fu;
constexpr UINT kButtonsOk = 0;
constexpr UINT kButtonsOkCancel = 1;
constexpr UINT kButtonsAbortRetryIgnore = 2;
constexpr UINT kButtonsYesNoCancel = 3;
constexpr UINT kButtonsYesNo = 4;
constexpr UINT kButtonsRetryCancel = 5;
constexpr int kResultOk = 1;
constexpr int kResultCancel = 2;
constexpr int kResultAbort = 3;
constexpr int kResultNo = 7;

} // namespace

CAppManager appmanager;

namespace corlith {

int UnansweredMessageBoxResult(UINT type) {
    // Icon and other style bits are masked off first: 0x34 leaves 4, a Yes/No box, and answers 7.
    switch (type & kButtonSetMask) {
    case kButtonsOk:
        return kResultOk;
    case kButtonsYesNo:
        return kResultNo;
    case kButtonsAbortRetryIgnore:
        return kResultAbort;
    case kButtonsOkCancel:
    case kButtonsYesNoCancel:
    case kButtonsRetryCancel:
    default:
        return kResultCancel;
    }
}

} // namespace corlith

CAppManager::CAppManager() : m_strCaption(L"<caption>"), m_strAppName(L"<appname>") {}

CAppManager::~CAppManager() {
    delete m_pMessageHandler;
}

CAppManager* CAppManager::GetAppManager() {
    return &appmanager;
}

void CAppManager::SetMessageHandler(CAppMessageHandler* handler) {
    // Installing the same handler again must do nothing, or it would be deleted and then kept as a
    // dangling pointer.
    if (handler == m_pMessageHandler)
        return;
    delete m_pMessageHandler;
    m_pMessageHandler = handler;
}

int CAppManager::MessageBoxW(const CString& text, UINT type, const CString& caption) {
    if (m_pMessageHandler != nullptr)
        return m_pMessageHandler->DoMessageBox(text, type, caption);
    OrvelTrace().Output(TRACE_ERROR, L"No AppMessageHandler installed when getting error:\n'%s'\n",
                        text);
    const int answer = corlith::UnansweredMessageBoxResult(type);
    OrvelTrace().Output(TRACE_ERROR, L"Answered %d for message box type 0x%X nobody saw\n", answer,
                        type);
    return answer;
}
