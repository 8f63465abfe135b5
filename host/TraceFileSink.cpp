/*
 * Writes trace lines to a log file and shows notices in message boxes, normally without holding up
 * the thread that traces. PostBox puts the text in a heap request and posts it to an invisible
 * window; BoxWindowProc shows it when the thread that made the sink next dispatches messages. That
 * thread must therefore keep a message loop running for the boxes to appear.
 */
#include "host/TraceFileSink.h"

#include "host/GSMApp.h"

#include "framework/AppManager.h"

#include "platform/base/Format.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Message.h"
#include "platform/win/Thread.h"
#include "platform/win/Window.h"

#include <memory>
#include <mutex>

namespace {

constexpr const wchar_t* kBoxWindowClass = L"KvTraceBoxes";
constexpr UINT kShowBoxMessage = WM_APP + 0x101;

struct BoxRequest {
    CString text;
    UINT type = MB_OK;
    CString caption;
};

LRESULT BoxWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kShowBoxMessage && lParam != 0) {
        // Takes the request over before anything else, so it is freed even when there is no
        // application manager to show the box.
        std::unique_ptr<BoxRequest> request(reinterpret_cast<BoxRequest*>(lParam));
        if (CAppManager* context = CAppManager::GetAppManager())
            context->MessageBoxW(request->text, request->type, request->caption);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

void RegisterBoxWindowClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = &BoxWindowProc;
        wc.lpszClassName = kBoxWindowClass;
        RegisterClass(&wc);
    });
}

} // namespace

CTraceFileSink::CTraceFileSink() {
    m_strFilename = CString(kFolder) + kFileName;
    HostStopwatch().reset();
    RegisterBoxWindowClass();
    m_hBoxWindow = CreateWindowEx(0, kBoxWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    m_dwBoxThread = GetCurrentThreadId();
}

CTraceFileSink::~CTraceFileSink() {
    // Windows lets only the thread that created a window destroy it.
    if (m_hBoxWindow && GetCurrentThreadId() == m_dwBoxThread)
        DestroyWindow(m_hBoxWindow);
    m_log.close();
}

void CTraceFileSink::PostBox(const CString& text, UINT type, const CString& caption) {
    auto request = std::make_unique<BoxRequest>(BoxRequest{text, type, caption});
    // The request stays owned here until the post succeeds, so a refused post still frees it on
    // return.
    if (m_hBoxWindow &&
        PostMessage(m_hBoxWindow, kShowBoxMessage, 0, reinterpret_cast<LPARAM>(request.get()))) {
        request.release(); // the window's procedure deletes it
        return;
    }
    // Without the window only the user-interface thread itself may show the box.
    if (GetCurrentThreadId() == m_dwBoxThread)
        if (CAppManager* context = CAppManager::GetAppManager())
            context->MessageBoxW(text, type, caption);
}

void CTraceFileSink::Write(CPartTrace*, const CString&, const CString& message) {
    OnFirstUse([this] {
        PostBox(L"Tracing to file.", MB_ICONEXCLAMATION, kBlankCaption);
        if (!m_log.open(m_strFilename))
            m_bOpenFailed = true;
    });
    if (m_bOpenFailed)
        return;
    std::scoped_lock guard(m_lock);
    CString line;
    // A stopwatch reading of 1234 is padded to eight places: four blanks, 1234, a colon and a
    // blank, then the message.
    if (m_bTimeStamp)
        line =
            platform::FormatChecked(L"%8d: ", static_cast<int>(HostStopwatch().gettime())).c_str();
    line += message;
    m_log.write(line);
}

void CTraceFileSink::WriteCritical(CPartTrace*, const CString& message) {
    PostBox(message, MB_OK, L"Critical Message");
}
