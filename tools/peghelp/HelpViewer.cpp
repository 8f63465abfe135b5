/*
 * Shows one help page at a time in a window with a title strip painted here, a close button and an
 * HTML control below the strip. Create has to come first, because OnCreate makes the HTML control
 * that Open fills. A target, from the command line or a tapped link, goes through HelpPath, which
 * decides whether it names a help file, then ReadHelpFile, then the control. The path and the
 * title stay in members, and OnPaint draws the title from there.
 */
#include "tools/peghelp/HelpViewer.h"

#include "platform/base/FileApi.h"
#include "platform/base/Path.h"
#include "platform/base/TextCodec.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowDC.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

BEGIN_MESSAGE_MAP(CHelpViewer, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {

constexpr int kTopBar = 26;
constexpr int kCloseSize = 18;
constexpr COLORREF kTitleBack = RGB(0, 0, 128);
constexpr COLORREF kTitleText = RGB(255, 255, 255);

bool EndsWithNoCase(const CString& text, const wchar_t* end) {
    const CString tail(end);
    return text.GetLength() >= tail.GetLength() &&
           text.Right(tail.GetLength()).CompareNoCase(tail) == 0;
}

// The file's text, or nothing when it cannot be read.
bool ReadHelpFile(const CString& handheldPath, CString& text) {
    const std::filesystem::path file = platform::HandheldToLinuxPath(handheldPath.GetString());
    std::error_code code;
    if (file.empty() || !std::filesystem::is_regular_file(file, code))
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::stringstream bytes;
    // An empty file still counts as read, so it gives a blank page and not the kNotAvailable text.
    bytes << in.rdbuf();
    text = CString(platform::FromUtf8(bytes.str()));
    return true;
}

} // namespace

CHelpViewer::CHelpViewer() {
    static std::once_flag registered;
    // The window class is registered once per process, however many viewers are built.
    std::call_once(registered, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = ::DefWindowProc;
        wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kWindowClass;
        ::RegisterClass(&wc);
    });
}

CHelpViewer::~CHelpViewer() {
    if (m_hWnd)
        DestroyWindow();
}

// Empty, so the end of the window does not delete the object: CHelpApp holds the viewer by value.
void CHelpViewer::PostNcDestroy() {}

BOOL CHelpViewer::Create() {
    const SIZE screen = platform::ui::ScreenSize();
    return CWnd::CreateEx(0, kWindowClass, L"Help", WS_POPUP | WS_VISIBLE,
                          CRect(0, kTopBar, screen.cx, screen.cy), nullptr, 0);
}

int CHelpViewer::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    CRect client;
    GetClientRect(&client);
    // With a client 240 wide the button spans 221 to 239 across and 1 to 19 down, which leaves a
    // margin of one pixel inside the title of 20.
    m_close.Create(L"X", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                   CRect(client.right - kCloseSize - 1, 1, client.right - 1, kCloseSize + 1), this,
                   kCloseId);
    CRect body = client;
    body.top += kTitleHeight;
    if (!m_html.Create(WS_CHILD | WS_VISIBLE, body, this, kHtmlId))
        return -1;
    return 0;
}

CString CHelpViewer::HelpPath(const CString& target) {
    CString name = target;
    name.Trim();
    if (name.Left(5).CompareNoCase(L"file:") == 0)
        name = name.Mid(5);
    // The anchor is cut before the endings are tested, or "help_kvgsm_sms.htp#top" would not count
    // as a ".htp" file.
    const int anchor = name.Find(L'#');
    if (anchor >= 0)
        name = name.Left(anchor);
    if (name.IsEmpty() || !(EndsWithNoCase(name, L".htc") || EndsWithNoCase(name, L".htp")))
        return CString();
    if (name[0] == L'\\')
        return name;
    return CString(kHelpFolder) + name;
}

void CHelpViewer::Open(const CString& target) {
    // The path is kept even when reading fails, so GetShownFile can name a file whose page is the
    // kNotAvailable text.
    m_strFile = HelpPath(target);
    CString html;
    if (m_strFile.IsEmpty() || !ReadHelpFile(m_strFile, html))
        html = CString(L"<p>") + kNotAvailable + L"</p>";
    m_html.ShowText(html);
    const int slash = m_strFile.ReverseFind(L'\\');
    m_strTitle = slash >= 0 ? m_strFile.Mid(slash + 1) : CString(L"Help");
    Invalidate();
}

BOOL CHelpViewer::OnEraseBkgnd(CDC*) {
    // OnPaint fills the title and the HTML control covers the rest, so an erase before them would
    // only flicker.
    return TRUE;
}

void CHelpViewer::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CRect title(0, 0, client.right, kTitleHeight);
    dc.FillSolidRect(&title, kTitleBack);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kTitleText);
    CRect text = title;
    text.left += 4;
    text.right -= kCloseSize + 4;
    dc.DrawText(CString(L"Help - ") + m_strTitle, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

BOOL CHelpViewer::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kCloseId) {
        // Posted and not sent, so the button's command is finished before the window closes.
        PostMessage(WM_CLOSE);
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

BOOL CHelpViewer::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<NMHDR*>(lParam);
    // The code and the sender are checked before the cast to NMHTMLLINK, which fits only this
    // control's link message.
    if (header && header->code == CHTMLCtrl::kLinkNotification &&
        header->hwndFrom == m_html.m_hWnd) {
        const auto* link = reinterpret_cast<const NMHTMLLINK*>(lParam);
        const CString target = link->szTarget ? CString(link->szTarget) : CString();
        // Only other help files open here; anything else is not the viewer's to follow.
        if (!HelpPath(target).IsEmpty())
            Open(target);
        *pResult = 0;
        return TRUE;
    }
    return CWnd::OnNotify(wParam, lParam, pResult);
}
