#pragma once

// The monitor's main window: the strip with the session's figures, the expanded part with the
// speed graph, the status page and the series rows, the task-bar icon, and the poll that feeds
// the meter while a data connection runs.

#include "trafficmonitor/FlowFrameWnd.h"
#include "trafficmonitor/SpeedGraph.h"
#include "trafficmonitor/StatisticsPort.h"
#include "trafficmonitor/TaskbarIcon.h"
#include "trafficmonitor/TrafficMeter.h"

#include "outside/facadel/HTMLCtrl.h"

#include "platform/ui/Notification.h"

#include <array>
#include <vector>

class CPartTrace;

class CFlowgaugeWnd : public CFlowFrameWnd {
    DECLARE_DYNAMIC(CFlowgaugeWnd)
public:
    static constexpr UINT WM_STATECHANGE_MESSAGE = 2024;
    static constexpr UINT WM_ICONPOS_MESSAGE = 0x0400 + 301;        // 1325
    static constexpr UINT WM_ALARM_SETTINGS_MESSAGE = 0x0400 + 302; // 1326
    static constexpr UINT WM_TOGGLE_MESSAGE = 0x0400 + 210;         // 1234, the icon's tap
    static constexpr UINT WM_REEXPAND_MESSAGE = 0x0400 + 300;       // 1324
    static constexpr UINT_PTR kPollTimer = 1;
    static constexpr UINT kPollMs = 2000;
    static constexpr UINT_PTR kPortTimer = 2;
    static constexpr UINT kPortRetryMs = 1000;
    static constexpr int kPortAttempts = 30;
    static constexpr DWORD kConnectedFeatures = kDragVertical | kExpandBox;
    static constexpr DWORD kIdleFeatures = kCloseBox | kDragVertical;
    static constexpr int kExtraHeight = 142;
    static constexpr UINT kGraphId = 107;
    static constexpr UINT kHtmlId = 108;
    static constexpr UINT kSentGraphId = 137;
    static constexpr UINT kDownstreamCheckId = 202;
    static constexpr UINT kUpstreamCheckId = 201;
    static constexpr const wchar_t* kVersion = L"1.1.0";
    static constexpr DWORD kFirstNotificationId = 10000;
    static constexpr DWORD kAlarmSeconds = 20;

    CFlowgaugeWnd();
    ~CFlowgaugeWnd() override;

    // Creates the strip at (-1, 26)-(241, 51) and starts watching the data channel.
    BOOL Create();

    const flowgauge::CTrafficMeter& Meter() const { return m_meter; }
    const CSpeedGraph& Graph() const { return m_graph; }
    const CTaskbarIcon& Icon() const { return m_icon; }
    bool IsConnected() const { return m_meter.IsConnected(); }
    bool IsPolling() const { return m_bTimerRunning; }
    bool IsPortOpen() const { return m_port.IsOpen(); }

    // The speed band's bitmap for a receive speed.
    static UINT BandImage(float speed);
    // "Connected: ..." of a session length.
    static CString ConnectedText(DWORD seconds);

protected:
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnDestroy();
    void OnPaint();
    void OnTimer(UINT_PTR nIDEvent);
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void PostNcDestroy() override;
    bool OnTap(CPoint point) override;

    LRESULT OnStateChange(WPARAM wParam, LPARAM lParam);
    LRESULT OnIconPos(WPARAM wParam, LPARAM lParam);
    LRESULT OnAlarmSettings(WPARAM wParam, LPARAM lParam);
    LRESULT OnToggle(WPARAM wParam, LPARAM lParam);
    LRESULT OnReexpand(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    bool OpenPort();
    void StartTimer();
    void StopTimer();
    void Poll();
    void PlaceIcon(int position); // 1 left, 2 right
    void ShowAlarm(int alarm);
    void RemoveNotifications();
    void StartStatistics();
    // Draws the four counts; returns the cell each was drawn in (sent, received, connected
    // time, speed).
    std::array<CRect, 4> PaintStrip(CDC& dc);
    // The box at the strip's right: it expands the strip during a call and hides it otherwise.
    CRect ExpandBoxRect() const;
    CRect HideBoxRect() const;
    void PaintExpanded(CDC& dc);

    flowgauge::CTrafficMeter m_meter;
    flowgauge::CStatisticsPort m_port;
    CSpeedGraph m_graph;
    CSpeedGraph m_sentGraph;
    CHTMLCtrl m_html;
    CTaskbarIcon m_icon;
    bool m_bIconOn = true;
    bool m_bIconShown = false;
    bool m_bTimerRunning = false;
    bool m_bShowDownstream = true;
    bool m_bShowUpstream = true;
    std::vector<DWORD> m_notifications;
    DWORD m_dwNextNotification = kFirstNotificationId;
    HICON m_hAlarmIcon = nullptr;
    int m_nPortAttempts = 0;
};

// The monitor's trace part "Flowgauge".
CPartTrace& FlowgaugeTrace();
