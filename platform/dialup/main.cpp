// kvdialup: the handheld's dial-up networking window. It shows the default data connection and
// its state, and connects or disconnects it with one button. "kvdialup connect" and "kvdialup
// disconnect" do the same for the window that runs (a "connect" with none running starts one
// that dials at once); the task bar's connection icon uses them, and asks the window its state.

#include "platform/dialup/Dialer.h"

#include "platform/base/Format.h"
#include "platform/base/Process.h"
#include "platform/controls/Button.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Interrupt.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Shell.h"
#include "platform/ui/WinApp.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <memory>
#include <string>

namespace {

using platform::dialup::CDialer;
using platform::dialup::Connection;
using platform::dialup::LinkState;

constexpr const wchar_t* kClass = platform::ui::kDialUpWindowClass;
constexpr UINT WM_LINK_STATE = WM_APP + 1; // lParam: the detail, owned by the message
// This request and the next are posted by a second kvdialup to the window of the first, so both
// processes must agree on the numbers.
constexpr UINT WM_CONNECT_REQUEST = WM_APP + 2;
constexpr UINT WM_DISCONNECT_REQUEST = WM_APP + 3;
constexpr int kButtonId = 100;
constexpr UINT_PTR kCountTimer = 1;
constexpr UINT kCountMs = 1000;

// The window's view of the link. Only the window's thread touches it, so it needs no lock: the
// dialler's thread posts WM_LINK_STATE instead. `state` may therefore trail the dialler's own
// until that message is handled.
struct Window {
    HWND hwnd = nullptr;
    HWND button = nullptr;
    std::optional<Connection> connection;
    LinkState state = LinkState::Idle;
    std::wstring detail;
    std::unique_ptr<CDialer> dialer;
};

Window g_window;

void Refresh() {
    const wchar_t* label = g_window.state == LinkState::Idle       ? L"Connect"
                           : g_window.state == LinkState::Dialling ? L"Cancel"
                                                                   : L"Disconnect";
    SetWindowText(g_window.button, label);
    // A dial or a link can be ended whatever the connection is; an idle window needs one to dial.
    EnableWindow(g_window.button, g_window.state != LinkState::Idle || g_window.connection);
    InvalidateRect(g_window.hwnd, nullptr, TRUE);
}

void Connect() {
    if (g_window.state != LinkState::Idle)
        return;
    // The applet may have set up or changed the connection since the last dial.
    g_window.connection = platform::dialup::FindDefaultConnection();
    g_window.detail.clear();
    // The dialler reports Connected and Idle but not Dialling, so that state is set here. Its
    // messages are handled on this same thread after Connect returns, so the Idle of a dial that
    // fails at once is not overwritten by this line.
    if (g_window.connection && g_window.dialer->Dial(*g_window.connection))
        g_window.state = LinkState::Dialling;
    Refresh();
}

void Disconnect() {
    if (g_window.state == LinkState::Idle)
        return;
    // Blocks until the port is closed. The Idle report is posted, not sent, so the dialler's
    // thread does not wait for this one while it is being joined; the window's state changes when
    // that message is handled.
    g_window.dialer->HangUp();
}

void Paint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT area;
    GetClientRect(window, &area);
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    // Draws one row 18 pixels high, so rows at 60 and 78 touch without overlapping.
    const auto line = [&](int top, const std::wstring& text) {
        RECT row{8, top, area.right - 8, top + 18};
        DrawText(dc, text.c_str(), -1, &row, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    };
    line(34, L"Data connection");
    if (g_window.connection) {
        line(60, L"Connection: " + g_window.connection->name);
        line(78, L"Number: " + g_window.connection->number);
    } else {
        line(60, L"No default connection.");
        line(78, L"Set one up in the GSM settings.");
    }
    const wchar_t* state = g_window.state == LinkState::Idle       ? L"Disconnected"
                           : g_window.state == LinkState::Dialling ? L"Dialling..."
                                                                   : L"Connected";
    line(104, std::wstring(L"Status: ") + state);
    if (g_window.state == LinkState::Connected) {
        line(122, L"Received: " + std::to_wstring(g_window.dialer->Received()) + L" bytes");
        line(140, L"Sent: " + std::to_wstring(g_window.dialer->Sent()) + L" bytes");
    } else if (!g_window.detail.empty()) {
        // The reason a dial ended wraps between 122 and 170, where the counters stand during a
        // link, and so stays above the button at 180.
        RECT row{8, 122, area.right - 8, 170};
        DrawText(dc, g_window.detail.c_str(), -1, &row, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    }
    EndPaint(window, &paint);
}

LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == kButtonId) {
            // Refresh picks the button's label from the same state, so a press while dialling
            // cancels the dial.
            if (g_window.state == LinkState::Idle)
                Connect();
            else
                Disconnect();
        }
        return 0;
    case WM_CONNECT_REQUEST:
        Connect();
        return 0;
    case WM_DISCONNECT_REQUEST:
        Disconnect();
        return 0;
    case platform::ui::kDialUpStateMessage:
        // Asked by the task bar's connection icon.
        return g_window.state == LinkState::Connected  ? platform::ui::kDialUpConnected
               : g_window.state == LinkState::Dialling ? platform::ui::kDialUpDialling
                                                       : platform::ui::kDialUpIdle;
    case WM_LINK_STATE: {
        // Takes over the string that the dialler's listener released when it posted the message,
        // and frees it on return.
        std::unique_ptr<std::wstring> detail(reinterpret_cast<std::wstring*>(lParam));
        g_window.state = static_cast<LinkState>(wParam);
        g_window.detail = detail ? *detail : std::wstring();
        // The byte counters grow without any message, so a timer repaints them once a second while
        // the link is up.
        if (g_window.state == LinkState::Connected)
            SetTimer(window, kCountTimer, kCountMs, nullptr);
        else
            KillTimer(window, kCountTimer);
        Refresh();
        return 0;
    }
    case WM_TIMER:
        if (wParam == kCountTimer)
            InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        // This also joins the dialler's thread, so the port is closed before the message loop is
        // told to end.
        g_window.dialer.reset(); // hangs up
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

class CDialUpApp : public CWinApp {
public:
    CDialUpApp() : CWinApp(L"Connections") {}

    BOOL InitInstance() override {
        const std::wstring command = m_lpCmdLine ? m_lpCmdLine : L"";
        // One window serves all starts: a later one passes its command to the window it finds and
        // returns FALSE before making its own. With no command, or another one, it brings that
        // window to the front.
        if (HWND running = FindWindow(kClass, nullptr)) {
            if (command == L"connect")
                PostMessage(running, WM_CONNECT_REQUEST, 0, 0);
            else if (command == L"disconnect")
                PostMessage(running, WM_DISCONNECT_REQUEST, 0, 0);
            else
                SetForegroundWindow(running);
            return FALSE;
        }
        if (command == L"disconnect")
            return FALSE; // nothing to end
        WNDCLASS windowClass{};
        windowClass.lpfnWndProc = &Proc;
        windowClass.lpszClassName = kClass;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClass(&windowClass);
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        g_window.hwnd = CreateWindowEx(0, kClass, L"Connections", WS_POPUP | WS_VISIBLE, 0, 0,
                                       width, height, nullptr, nullptr, nullptr, nullptr);
        if (!g_window.hwnd)
            return FALSE;
        HWND window = g_window.hwnd;
        // Made after the window, whose handle the listener captures, and before the first call of
        // Connect, which uses it.
        g_window.dialer =
            std::make_unique<CDialer>([window](LinkState state, const std::wstring& detail) {
                // This runs on the dialler's thread, so the text is copied to the heap for the
                // window's thread. Once posted, the message owns it; if posting fails, the
                // unique_ptr frees it here.
                auto text = std::make_unique<std::wstring>(detail);
                if (PostMessage(window, WM_LINK_STATE, static_cast<WPARAM>(state),
                                reinterpret_cast<LPARAM>(text.get())))
                    text.release();
            });
        // Centred: on a screen 240 pixels wide its left edge is at 70. It is made before Refresh,
        // which sets its label.
        g_window.button = CreateWindowEx(
            0, L"BUTTON", L"Connect", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, (width - 100) / 2, 180,
            100, 26, g_window.hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)),
            nullptr, nullptr);
        g_window.connection = platform::dialup::FindDefaultConnection();
        Refresh();
        UpdateWindow(g_window.hwnd);
        // Comes last, as Connect needs the dialler and, through Refresh, the window and its
        // button.
        if (command == L"connect")
            Connect();
        return TRUE;
    }
};

CDialUpApp theApp;

} // namespace

int main(int argc, char** argv) {
    // Goes by the class name, as no window exists yet at this point.
    platform::ui::CloseWindowOnInterrupt(kClass);
    return platform::ui::RunApplication(argc, argv);
}
