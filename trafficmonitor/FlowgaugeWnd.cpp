/*
 * Shows a data connection's byte counts, duration and speed as text, graphs and a task-bar icon.
 * OnCreate loads the meter and opens the port. OnStateChange then starts the poll timer when the
 * data channel connects and stops it when the line is suspended or lost. A tick runs from OnTimer
 * to Poll, which passes a port sample to the meter, updates the icon, feeds both graphs and
 * invalidates the strip for OnPaint. The meter reports back through its onAlarm callback, which
 * ends in ShowAlarm. The timer needs an open port, so StartTimer does nothing until OpenPort has
 * succeeded.
 */
#include "trafficmonitor/FlowgaugeWnd.h"

#include "trafficmonitor/FlowgaugeResources.h"

#include "framework/Trace.h"
#include "framework/Translator.h"

#include "platform/base/Error.h"
#include "platform/base/Format.h"
#include "platform/base/Process.h"
#include "platform/base/Time.h"
#include "platform/gdi/DC.h"
#include "platform/gdi/GdiObject.h"
#include "platform/ui/Resource.h"
#include "platform/ui/ScreenParts.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CFlowgaugeWnd, CFlowFrameWnd)

BEGIN_MESSAGE_MAP(CFlowgaugeWnd, CFlowFrameWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_TIMER()
ON_MESSAGE(CFlowgaugeWnd::WM_STATECHANGE_MESSAGE, &CFlowgaugeWnd::OnStateChange)
ON_MESSAGE(CFlowgaugeWnd::WM_ICONPOS_MESSAGE, &CFlowgaugeWnd::OnIconPos)
ON_MESSAGE(CFlowgaugeWnd::WM_ALARM_SETTINGS_MESSAGE, &CFlowgaugeWnd::OnAlarmSettings)
ON_MESSAGE(CFlowgaugeWnd::WM_TOGGLE_MESSAGE, &CFlowgaugeWnd::OnToggle)
ON_MESSAGE(CFlowgaugeWnd::WM_REEXPAND_MESSAGE, &CFlowgaugeWnd::OnReexpand)
END_MESSAGE_MAP()

namespace {

// {918AC365-2A83-4554-8BC4-B6D4B7D133C8}
constexpr CLSID kAlarmClass = {
    0x918AC365, 0x2A83, 0x4554, {0x8B, 0xC4, 0xB6, 0xD4, 0xB7, 0xD1, 0x33, 0xC8}};

// The two label colours are darker shades of the graph's colours for series 1 and 2, so a row can
// be matched to its line.
constexpr COLORREF kDownstreamColour = RGB(200, 0, 0);
constexpr COLORREF kUpstreamColour = RGB(0, 0, 200);
// Equals the height of the rectangle in Create, 51 - 26. The expanded layout starts below it, so
// the two must change together.
constexpr int kStripHeight = 25;
constexpr int kCellLeft = 3;
constexpr int kCellGap = 5; // between the cells, and before the frame's boxes
constexpr int kExpandBoxLeft = 220;
constexpr int kRowLeft = 108;
constexpr int kRowRight = 210;
constexpr int kLabelLeft = 120;
constexpr int kCheckSize = 9;

CString Translate(const wchar_t* text) {
    return translator.Translate(CString(text));
}

// The key is translated first and the result is the format string. A translation must therefore
// keep the placeholders of the key, in the same order and of the same types.
CString Formatted(const wchar_t* key, auto... args) {
    return CString(platform::FormatChecked(Translate(key).GetString(), args...).c_str());
}

// All four edges count as inside, unlike CRect::PtInRect, which leaves out the right and bottom
// edges.
bool InRect(CPoint point, int left, int top, int right, int bottom) {
    return point.x >= left && point.x <= right && point.y >= top && point.y <= bottom;
}

} // namespace

// The part is built on the first call, so it does not depend on the order in which static objects
// are initialised.
CPartTrace& FlowgaugeTrace() {
    static CPartTrace part(L"Flowgauge");
    return part;
}

CFlowgaugeWnd::CFlowgaugeWnd() = default;

// The window is destroyed here, while the members still exist, because OnDestroy uses the port,
// the icon and the notification list.
CFlowgaugeWnd::~CFlowgaugeWnd() {
    if (m_hWnd)
        DestroyWindow();
}

// Left empty, so the end of the window does not free the object. The destructor can call
// DestroyWindow without a second delete.
void CFlowgaugeWnd::PostNcDestroy() {}

// OnCreate runs inside the base class's Create, so the meter, the child windows and the first port
// attempt are done before the strip is shown. It is shown without activation, so the program in
// use keeps the focus.
BOOL CFlowgaugeWnd::Create() {
    const CRect strip(-1, 26, 241, 51);
    if (!CFlowFrameWnd::Create(L"", strip, kExtraHeight, kConnectedFeatures))
        return FALSE;
    m_bShownOnce = true;
    ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
    UpdateWindow();
    return TRUE;
}

// The first bound that is not exceeded wins, and a bound belongs to its own band: 8 gives
// IDB_SPEED_8, 8.5 gives IDB_SPEED_20, and anything above 80 gives IDB_SPEED_MAX.
UINT CFlowgaugeWnd::BandImage(float speed) {
    if (speed <= 0)
        return IDB_SPEED_ZERO;
    if (speed <= 8)
        return IDB_SPEED_8;
    if (speed <= 20)
        return IDB_SPEED_20;
    if (speed <= 40)
        return IDB_SPEED_40;
    if (speed <= 80)
        return IDB_SPEED_80;
    return IDB_SPEED_MAX;
}

// Each unit is the whole count of that unit, reduced by the next larger one. For 90061 seconds: 1
// day, 25 % 24 = 1 hour, 1501 % 60 = 1 minute and 1 second. The day part is left out below 86400
// seconds.
CString CFlowgaugeWnd::ConnectedText(DWORD seconds) {
    const DWORD days = seconds / 86400;
    const DWORD hours = seconds / 3600 % 24;
    const DWORD minutes = seconds / 60 % 60;
    const DWORD secs = seconds % 60;
    if (days < 1)
        return Formatted(L"Connected: %.2d:%.2d:%.2d", hours, minutes, secs);
    return Formatted(L"Connected: %d day(s), %.2d:%.2d:%.2d", days, hours, minutes, secs);
}

int CFlowgaugeWnd::OnCreate(LPCREATESTRUCT) {
    const std::uint32_t now = traffic::Now();
    // Set before Load, so the handler is in place before the meter is first used.
    m_meter.onAlarm = [this](int alarm) { ShowAlarm(alarm); };
    // A failed load is not fatal: the window is still created and goes on with the settings the
    // meter holds.
    if (!m_meter.Load(now))
        FlowgaugeTrace().Output(TRACE_WARNING, L"No statistics key: no records, no alarms\n");
    m_bIconOn = m_meter.Settings().iconPos != 0;
    m_meter.CloseLastRecord();

    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    // The children are laid out for the expanded height, 25 + 142 = 167. The graph runs from y =
    // 30 to y = 125 and so lies below the collapsed strip.
    const int height = kStripHeight + kExtraHeight;
    m_graph.Create(Translate(L"Speed (Kbps)"), WS_VISIBLE,
                   CRect(5, kStripHeight + 5, width - 2, height - 42), this, kGraphId);
    // Poll passes a constant 0 for the third series, so its line stays hidden.
    m_graph.ShowSeries(3, false);
    // Created without WS_VISIBLE. Poll feeds it all the same, so its history is kept while it is
    // hidden.
    m_sentGraph.Create(Translate(L"Sent Speed (Kbps)"), 0,
                       CRect(5, kStripHeight + 5, width - 2, height - 42), this, kSentGraphId);
    m_html.Create(WS_VISIBLE, CRect(5, height - 45, 100, height - 17), this, kHtmlId);
    m_html.SetBackgroundColor(kBackground);
    // The three numbers print as the hexadecimal colour ccdaec. %x does not pad, so a component
    // below 16 would yield one digit and spoil the colour. The link target has no scheme, which is
    // what OnNotify looks for.
    m_html.ShowText(
        CString(platform::FormatChecked(L"<html><body BGCOLOR=\"%x%x%x\"><p><a "
                                        L"href=\"devicename\">Tallyroot</a></p></body></html>",
                                        204, 218, 236)
                    .c_str()));
    // A tap on the icon comes back to this window as WM_TOGGLE_MESSAGE and ends in OnToggle.
    m_icon.Create(m_hWnd, WM_TOGGLE_MESSAGE, m_meter.Settings().iconXRight, 5);
    m_icon.SetImage(IDB_SPEED_ZERO);

    if (!OpenPort()) {
        // The device manager may come up after the monitor: it is asked again for a while.
        m_nPortAttempts = 1;
        SetTimer(kPortTimer, kPortRetryMs);
    }
    return 0;
}

// Called from OnCreate and then from the retry timer. True means the port is open, which ends the
// retries.
bool CFlowgaugeWnd::OpenPort() {
    if (!m_port.Open()) {
        FlowgaugeTrace().Output(
            TRACE_ERROR, L"Unable to open the port %s, error %d: running without polling\n",
            flowgauge::CStatisticsPort::kPortName, static_cast<int>(GetLastError()));
        return false;
    }
    // A failed registration is traced but does not change the result, so the port still counts as
    // open.
    if (!m_port.Register(m_hWnd))
        FlowgaugeTrace().Output(TRACE_ERROR, L"Registering for state changes failed, error %d\n",
                                static_cast<int>(GetLastError()));
    // The counters as they stand now become the meter's baseline. If they cannot be read, no
    // baseline is set here.
    flowgauge::SessionSample sample;
    if (m_port.Read(sample))
        m_meter.SetBaseline(sample);
    return true;
}

// Both timers stop before the port closes, so no later tick reads from a closed port. The base
// class's handler comes last, after this class has released what it holds.
void CFlowgaugeWnd::OnDestroy() {
    StopTimer();
    KillTimer(kPortTimer);
    m_port.Close();
    RemoveNotifications();
    if (m_icon.m_hWnd)
        m_icon.DestroyWindow();
    if (m_hAlarmIcon) {
        DestroyIcon(m_hAlarmIcon);
        m_hAlarmIcon = nullptr;
    }
    CFlowFrameWnd::OnDestroy();
}

// Can be called repeatedly: m_bTimerRunning mirrors the timer, and a second call while it runs
// changes nothing. Without an open port there is nothing to poll, so no timer is set.
void CFlowgaugeWnd::StartTimer() {
    if (!m_bTimerRunning && m_port.IsOpen()) {
        SetTimer(kPollTimer, kPollMs);
        m_bTimerRunning = true;
    }
}

void CFlowgaugeWnd::StopTimer() {
    if (m_bTimerRunning) {
        KillTimer(kPollTimer);
        m_bTimerRunning = false;
    }
}

// Position 1 selects the left place and any other value the right one. The callers let only 1 and
// 2 through.
void CFlowgaugeWnd::PlaceIcon(int position) {
    const auto& settings = m_meter.Settings();
    m_icon.Move(position == 1 ? settings.iconXLeft : settings.iconXRight, 5);
    m_icon.ShowIcon();
    m_bIconShown = true;
}

// wParam is the index of the port that changed, and other ports are ignored. lParam 1 means
// connected, 2 suspended, and any other value is handled as disconnected.
LRESULT CFlowgaugeWnd::OnStateChange(WPARAM wParam, LPARAM lParam) {
    if (wParam != flowgauge::CStatisticsPort::kDataPortIndex)
        return 0;
    FlowgaugeTrace().Output(TRACE_INFO, L"State change of the data channel: %d\n",
                            static_cast<int>(lParam));
    if (lParam == 1) {
        m_meter.Connected(traffic::Now(), GetTickCount());
        SetFeatures(kConnectedFeatures);
        // The settings are read afresh, but only iconPos is copied, so the meter's other settings
        // stay as they are in memory.
        flowgauge::MonitorSettings fresh;
        fresh.Load();
        m_meter.Settings().iconPos = fresh.iconPos;
        m_bIconOn = fresh.iconPos != 0;
        if (fresh.iconPos == 1 || fresh.iconPos == 2)
            PlaceIcon(static_cast<int>(fresh.iconPos));
        StartTimer();
        Invalidate();
        return 0;
    }
    // Polling stops before the last read, so the sample handed to the meter is the final one for
    // this stretch. If the read fails, the meter gets a null pointer instead.
    StopTimer();
    flowgauge::SessionSample sample;
    const bool read = m_port.Read(sample);
    if (lParam == 2) {
        // The SIM manager borrows the line: the session goes on once it is given back.
        m_meter.Suspended(read ? &sample : nullptr, traffic::Now());
        // The icon stays in place during a suspension and shows the zero band, as no polls update
        // it.
        if (m_bIconShown)
            m_icon.SetImage(BandImage(0));
        Invalidate();
        return 0;
    }
    m_icon.HideIcon();
    m_bIconShown = false;
    SetFeatures(kIdleFeatures);
    // The idle features have no expand box and OnTap expands or collapses only while connected, so
    // an expanded window could not be collapsed by a tap afterwards.
    if (IsExpanded())
        Expand(false);
    m_meter.ResetSpeeds();
    m_meter.Disconnected(read ? &sample : nullptr, traffic::Now());
    Invalidate();
    return 0;
}

void CFlowgaugeWnd::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kPortTimer) {
        // OnCreate made attempt 1, so the counter reaches 30 after 29 failed ticks, about 29
        // seconds later. A success skips the increment and stops the timer at once.
        if (OpenPort() || ++m_nPortAttempts >= kPortAttempts)
            KillTimer(kPortTimer);
        return;
    }
    if (nIDEvent != kPollTimer) {
        CFlowFrameWnd::OnTimer(nIDEvent);
        return;
    }
    // The tick may take long on a busy port; no second tick queues behind it.
    KillTimer(kPollTimer);
    // Cleared together with the timer. If it stayed true, StartTimer below would do nothing and
    // polling would end after one tick.
    m_bTimerRunning = false;
    Poll();
    // The timer is set anew after the poll, so the gap between polls is 2000 ms plus the time the
    // poll took. If the session has ended, polling rests until StartTimer is called again.
    if (m_meter.IsConnected())
        StartTimer();
}

void CFlowgaugeWnd::Poll() {
    flowgauge::SessionSample sample;
    const bool read = m_port.Read(sample);
    // Taken before the meter's Poll, which may change the speed. The comparison below needs the
    // old value.
    const float previousSpeed = m_meter.ReceiveSpeed();
    const auto result =
        m_meter.Poll(read ? &sample : nullptr, traffic::Now(), GetTickCount(), m_bIconShown);
    // The image is replaced only when the band changes: from 9 to 15 nothing happens, from 15 to
    // 25 it moves from IDB_SPEED_20 to IDB_SPEED_40.
    if (m_bIconShown && BandImage(m_meter.ReceiveSpeed()) != BandImage(previousSpeed))
        m_icon.SetImage(BandImage(m_meter.ReceiveSpeed()));
    if (result.speedChanged && m_meter.ReceiveSpeed() > 0)
        FlowgaugeTrace().Output(TRACE_INFO, L"TimeTicCount: %d Received: %d, Last received: %d\n",
                                GetTickCount(), sample.received, m_meter.Current().received);
    // One sample a poll: the graph's time axis is the poll's, whatever repaints happen.
    m_graph.AddValues(m_meter.ReceiveSpeed(), m_meter.SendSpeed(), 0);
    m_sentGraph.AddValues(m_meter.SendSpeed(), 0, 0);
    // Only the strip is invalidated here, because the graphs invalidate themselves in AddValues.
    CRect strip(0, 0, 240, kStripHeight);
    InvalidateRect(&strip);
}

// Ignored without a connection; OnStateChange reads the stored position when one begins. Positions
// 1 and 2 show the icon, and any other value hides both icon and window. The poll timer is left
// alone in that case, so a running count goes on.
LRESULT CFlowgaugeWnd::OnIconPos(WPARAM wParam, LPARAM) {
    if (!m_meter.IsConnected())
        return 0;
    if (wParam == 1 || wParam == 2) {
        m_meter.Settings().iconPos = static_cast<DWORD>(wParam);
        m_bIconOn = true;
        PlaceIcon(static_cast<int>(wParam));
        StartTimer();
        return 0;
    }
    m_bIconOn = false;
    m_bIconShown = false;
    m_icon.HideIcon();
    Hide();
    return 0;
}

// wParam stands for alarm 1 and lParam for alarm 2, so one message can reload either or both.
LRESULT CFlowgaugeWnd::OnAlarmSettings(WPARAM wParam, LPARAM lParam) {
    if (wParam == 1)
        m_meter.ReloadAlarm(1);
    if (lParam == 1)
        m_meter.ReloadAlarm(2);
    return 0;
}

LRESULT CFlowgaugeWnd::OnToggle(WPARAM, LPARAM) {
    ToggleShown();
    return 0;
}

LRESULT CFlowgaugeWnd::OnReexpand(WPARAM, LPARAM) {
    RestoreExpansion();
    return 0;
}

void CFlowgaugeWnd::ShowAlarm(int alarm) {
    // Loaded at the first alarm and reused for later ones until OnDestroy releases it.
    if (!m_hAlarmIcon)
        m_hAlarmIcon = LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(IDI_ALARM));
    const CString title = Translate(alarm == 1 ? L"Tallyroot - Alarm 1" : L"Tallyroot - Alarm 2");
    const CString text = Translate(alarm == 1 ? L"The level set for Alarm 1 has been reached!"
                                              : L"The level set for Alarm 2 has been reached!");
    const CString html = L"<html><body><form method=\"POST\" action=><p>" + text +
                         L"</p><p align=right><input type=button name='cmd:10' "
                         L"value='Ok'>&nbsp;</p></body></html>";
    SHNOTIFICATIONDATA data{};
    data.cbStruct = sizeof(data);
    // Each notification takes a new id, from 10000 upwards, so a second alarm does not replace one
    // still on screen.
    data.dwID = m_dwNextNotification++;
    data.npPriority = SHNP_INFORM;
    data.csDuration = kAlarmSeconds;
    data.hicon = m_hAlarmIcon;
    data.clsid = kAlarmClass;
    data.hwndSink = nullptr;
    // The structure holds bare pointers into title and html, so both strings must live until
    // SHNotificationAdd returns.
    data.pszTitle = title;
    data.pszHTML = html;
    // Only accepted notifications are remembered, as RemoveNotifications withdraws exactly the ids
    // in this list.
    if (SHNotificationAdd(&data) == ERROR_SUCCESS_NOTIFICATION)
        m_notifications.push_back(data.dwID);
    FlowgaugeTrace().Output(TRACE_INFO, L"Alarm %d raised (notification %d)\n", alarm, data.dwID);
    m_icon.Move(m_meter.Settings().iconXLeft, 5);
}

void CFlowgaugeWnd::RemoveNotifications() {
    // A notification is identified by class and id together, so this must be the class ShowAlarm
    // used.
    for (DWORD id : m_notifications)
        SHNotificationRemove(&kAlarmClass, id);
    m_notifications.clear();
}

BOOL CFlowgaugeWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (wParam == kHtmlId && header && header->code == CHTMLCtrl::kLinkNotification) {
        const auto* link = reinterpret_cast<const NMHTMLLINK*>(lParam);
        const CString target = link->szTarget ? link->szTarget : L"";
        // Links with a scheme have no handler here; the rest belongs to the owner.
        if (target.Find(L"://") < 0)
            StartStatistics();
        if (pResult)
            *pResult = 0;
        return TRUE;
    }
    return CFlowFrameWnd::OnNotify(wParam, lParam, pResult);
}

void CFlowgaugeWnd::StartStatistics() {
    // Read again at each start, so a changed program name takes effect without restarting the
    // monitor.
    flowgauge::MonitorSettings settings;
    settings.Load();
    if (settings.appName.IsEmpty()) {
        FlowgaugeTrace().Output(TRACE_ERROR, L"No AppName: the statistics program cannot start\n");
        return;
    }
    PROCESS_INFORMATION info{};
    if (CreateProcess(settings.appName, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      nullptr, &info)) {
        // Closing the handles does not end the new process. Kept open, they would leak two handles
        // per start.
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    } else {
        FlowgaugeTrace().Output(TRACE_ERROR, L"Starting %s failed, error %d\n", settings.appName,
                                static_cast<int>(GetLastError()));
    }
    Hide();
}

// The bottom edge follows the window's: 25 when collapsed, 25 + 142 = 167 when expanded.
CRect CFlowgaugeWnd::ExpandBoxRect() const {
    return IsExpanded() ? CRect(kExpandBoxLeft, 142, 240, 167) : CRect(kExpandBoxLeft, 5, 240, 25);
}

CRect CFlowgaugeWnd::HideBoxRect() const {
    return CRect(kExpandBoxLeft, 0, 240, 20);
}

// While connected the box at the right expands or collapses the strip, otherwise the hide box is
// tested. The two row areas, 137 to 148 and 149 to 160, meet without overlapping, since InRect
// includes both ends. Taps that match nothing go to the base class.
bool CFlowgaugeWnd::OnTap(CPoint point) {
    const bool connected = m_meter.IsConnected();
    const bool expanded = IsExpanded();
    const CRect expandBox = ExpandBoxRect();
    if (connected &&
        InRect(point, expandBox.left, expandBox.top, expandBox.right, expandBox.bottom)) {
        Expand(!expanded);
        return true;
    }
    const CRect hideBox = HideBoxRect();
    if (!connected && InRect(point, hideBox.left, hideBox.top, hideBox.right, hideBox.bottom)) {
        Hide();
        return true;
    }
    if (expanded && InRect(point, kRowLeft, 137, kRowRight, 148)) {
        m_bShowDownstream = !m_bShowDownstream;
        m_graph.ShowSeries(1, m_bShowDownstream);
        Invalidate();
        return true;
    }
    if (expanded && InRect(point, kRowLeft, 149, kRowRight, 160)) {
        m_bShowUpstream = !m_bShowUpstream;
        m_graph.ShowSeries(2, m_bShowUpstream);
        Invalidate();
        return true;
    }
    return CFlowFrameWnd::OnTap(point);
}

void CFlowgaugeWnd::OnPaint() {
    CPaintDC dc(this);
    CFont font;
    font.CreatePointFont(70, L"Tahoma");
    // Selected before PaintStrip, which measures its texts with this font to place the columns.
    // The old font must go back before the local font is destroyed.
    CFont* oldFont = dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    const std::array<CRect, 4> cells = PaintStrip(dc);
    if (IsExpanded())
        PaintExpanded(dc);
    PaintFrameParts(dc);
    dc.SelectObject(oldFont);
    // Without a connection the box at the strip's right hides it; with one it expands it.
    const bool connected = m_meter.IsConnected();
    // Uses the cells PaintStrip has just returned, because the right-hand column moves with the
    // text widths.
    platform::ui::ReportScreenParts(m_hWnd,
                                    {{0, connected ? L"ExpandBox" : L"CloseBox",
                                      connected ? RECT(ExpandBoxRect()) : RECT(HideBoxRect())},
                                     {1, L"SentCount", RECT(cells[0])},
                                     {2, L"ReceivedCount", RECT(cells[1])},
                                     {3, L"ConnectedTime", RECT(cells[2])},
                                     {4, L"Speed", RECT(cells[3])}});
}

std::array<CRect, 4> CFlowgaugeWnd::PaintStrip(CDC& dc) {
    const flowgauge::SessionSample& session = m_meter.Current();
    // Without a session the strip shows zeros instead of whatever the current sample holds.
    const bool begun = session.HasSession();
    const DWORD sent = begun ? session.sent : 0;
    const DWORD received = begun ? session.received : 0;
    const DWORD seconds = begun ? session.seconds : 0;
    const double speed = begun ? m_meter.ReceiveSpeed() : 0.0;

    CRect client;
    GetClientRect(&client);
    const int half = client.Width() / 2;
    const int cellHeight = kStripHeight / 2;
    const CString texts[4] = {
        Formatted(L"Sent: %d bytes", sent),
        Formatted(L"Received: %d bytes", received),
        ConnectedText(seconds),
        Formatted(L"Speed: %2.2f Kbps", speed),
    };
    // The right-hand cells end before the close or expand box. A text too wide for its half
    // (a received count of millions) takes room from the left-hand cells' unused width instead
    // of running under the box.
    const auto widest = [&](int first, int second) {
        return std::max(dc.GetTextExtent(texts[first]).cx, dc.GetTextExtent(texts[second]).cx);
    };
    const int rightEnd = std::min<int>(client.right, FramePartsLeft() - kCellGap);
    const int leftEnd = kCellLeft + widest(0, 2);
    // The right column starts at the middle, or further left if its widest text needs it, but not
    // closer than 5 pixels to the left column's text. With half = 121, rightEnd = 215 and texts 80
    // and 100 wide, that is max(83 + 5, min(124, 115)) = 115.
    const int rightStart =
        std::max(leftEnd + kCellGap, std::min(kCellLeft + half, rightEnd - widest(1, 3)));
    dc.SetTextColor(RGB(0, 0, 0));
    std::array<CRect, 4> cells;
    for (int cell = 0; cell < 4; ++cell) {
        // Odd cells are on the right and cell / 2 is the row, so the order is sent, received,
        // connected time, speed.
        const bool right = cell % 2 != 0;
        const int top = (cell / 2) * cellHeight;
        cells[cell] = CRect(right ? rightStart : kCellLeft, top,
                            right ? rightEnd : rightStart - kCellGap, top + cellHeight);
        dc.DrawText(texts[cell], &cells[cell], DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    return cells;
}

void CFlowgaugeWnd::PaintExpanded(CDC& dc) {
    const int height = kStripHeight + kExtraHeight;
    CRect version(5, height - 17, 105, height);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.DrawText(Formatted(L"Version: %s", kVersion), &version,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

    // The tops of these rows must stay in step with the tap areas in OnTap.
    const struct Row {
        bool checked;
        int checkTop;
        int labelTop;
        const wchar_t* label;
        COLORREF colour;
    } rows[] = {
        {m_bShowDownstream, 139, 137, L"Show downstream", kDownstreamColour},
        {m_bShowUpstream, 152, 150, L"Show upstream", kUpstreamColour},
    };
    for (const Row& row : rows) {
        CBitmap check;
        // If the bitmap cannot be loaded, only the check image is missing and the label is still
        // drawn.
        if (check.LoadBitmap(row.checked ? IDB_CHECKED : IDB_UNCHECKED)) {
            CDC memory;
            memory.CreateCompatibleDC(&dc);
            CBitmap* old = memory.SelectObject(&check);
            dc.BitBlt(kRowLeft, row.checkTop, kCheckSize, kCheckSize, &memory, 0, 0, SRCCOPY);
            // Puts the old bitmap back so that check is no longer selected when it is destroyed.
            memory.SelectObject(old);
        }
        CRect label(kLabelLeft, row.labelTop, kRowRight, row.labelTop + 11);
        dc.SetTextColor(row.colour);
        dc.DrawText(Translate(row.label), &label,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}
