/*
 * Keeps the traffic records in memory and brings them up to date from the port's session counters.
 * On creation the window loads the stored records, opens the port and registers for its state
 * changes; a running session is then polled by timer. State changes and timer ticks both end in
 * UpdateWnds, which compares the new counters with the previous ones, adds the growth to the
 * current record and sends the result to the registered views. The queries hand out pointers into
 * the same record store, selected by local calendar date.
 */
#include "statistics/TrafficData.h"

#include "statistics/ViewSupport.h"

#include "framework/Trace.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"

#include <algorithm>
#include <cstring>
#include <tuple>

IMPLEMENT_DYNAMIC(CData, CWnd)

BEGIN_MESSAGE_MAP(CData, CWnd)
ON_WM_CREATE()
ON_WM_TIMER()
ON_MESSAGE(mux::WM_STATECHANGE_MESSAGE, &CData::OnStateChange)
END_MESSAGE_MAP()

namespace {

using traffic::LocalFields;
using traffic::ToLocal;

std::tuple<int, int, int> DayOf(const LocalFields& fields) {
    return {fields.year, fields.month, fields.day};
}

// An all-zero start time is how UpdateWnds recognises that the statistics describe no session.
bool ZeroTime(const mux::RecordTime& time) {
    static const mux::RecordTime zero{};
    return std::memcmp(&time, &zero, sizeof(time)) == 0;
}

bool SameTime(const mux::RecordTime& a, const mux::RecordTime& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

} // namespace

CPartTrace& StatTrace() {
    static CPartTrace part(L"Tallyroot");
    return part;
}

CData::CData() = default;

// The registration names this window, so it is withdrawn while both the port handle and the window
// still exist; only then is the handle closed and the window destroyed.
CData::~CData() {
    if (m_hPort) {
        if (m_bRegistered && m_hWnd) {
            mux::WindowRegistration registration{
                mux::kNotifyStateChange, kDataPortIndex,
                static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(m_hWnd))};
            DWORD returned = 0;
            DeviceIoControl(m_hPort, mux::IOCTL_SERIAL_UNREG_STATE_CHANGE, &registration,
                            sizeof(registration), nullptr, 0, &returned, nullptr);
        }
        CloseHandle(m_hPort);
    }
    if (m_hWnd)
        DestroyWindow();
}

// The object must not delete itself here: the destructor calls DestroyWindow, so it would be
// deleted a second time.
void CData::PostNcDestroy() {}

BOOL CData::Create(CWnd* parent) {
    // A hidden window owned by the frame rather than its child: the port switch program posts
    // its state changes from another process, and those reach top-level windows only here.
    return CWnd::CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 0, 0,
                          parent ? parent->GetSafeHwnd() : nullptr, nullptr);
}

// Returns 0 even when the port can't be opened. The window then stays alive and the loaded records
// can still be queried, while m_hPort remains null and turns UpdateWnds into a no-op.
int CData::OnCreate(LPCREATESTRUCT) {
    // Loading comes before the first update, so that UpdateWnds can go on with the newest stored
    // record if it belongs to the present hour and has not ended.
    Load();
    HANDLE port = CreateFile(L"MUX3:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE || port == nullptr) {
        StatTrace().Output(TRACE_ERROR, L"Unable to open the port, error %d\n",
                           static_cast<int>(GetLastError()));
        return 0;
    }
    m_hPort = port;
    mux::WindowRegistration registration{
        mux::kNotifyStateChange, kDataPortIndex,
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(m_hWnd))};
    DWORD returned = 0;
    m_bRegistered = DeviceIoControl(m_hPort, mux::IOCTL_SERIAL_REG_STATE_CHANGE, &registration,
                                    sizeof(registration), nullptr, 0, &returned, nullptr);
    // This first read sets the baseline. For a session already running, UpdateWnds then finds the
    // same start time as before and adds only what moved since this read, not the whole session's
    // bytes.
    ReadStatistics(m_statistics);
    if (m_statistics.channelState == 1) {
        UpdateWnds(true, false);
        StartTimer();
    }
    return 0;
}

void CData::StartTimer() {
    if (m_hWnd)
        m_nTimer = SetTimer(kPollTimer, kPollMs);
}

void CData::Load() {
    LoadFrom(traffic::RecordsFilePath());
}

void CData::LoadFrom(const CString& path) {
    StatTrace().Output(TRACE_INFO, L"CData::Load() starts\n");
    // Clearing ends the life of the records, so pointers handed out by earlier queries are no
    // longer valid after a reload and the lists have to be queried again.
    m_records.clear();
    m_pCurrent = nullptr;
    m_earliest = m_latest = 0;
    std::vector<TrafficRecord> read;
    if (traffic::ReadRecords(path, read) == traffic::ReadResult::TooLarge)
        StatTrace().Output(TRACE_ERROR,
                           L"CData::Load() %s is larger than %d MB: only its newest records read\n",
                           path, static_cast<int>(traffic::kMaxRecordsFileBytes >> 20));
    for (const TrafficRecord& record : read) {
        StatTrace().Output(TRACE_INFO, L"\nTime: %d\nReceived: %d\nSent: %d\nSessionEnd: %d\n",
                           record.Time, record.Received, record.Sent, record.SessionEnd);
        // Records without traffic are dropped and do not widen the range between m_earliest and
        // m_latest.
        if (record.Received == 0 && record.Sent == 0)
            continue;
        m_records.push_back(record);
        TrafficRecord* kept = &m_records.back();
        if (!m_pCurrent) {
            m_earliest = m_latest = kept->Time;
            m_pCurrent = kept;
            continue;
        }
        if (kept->Time < m_earliest)
            m_earliest = kept->Time;
        // The file need not be in time order: the current record is the one with the greatest
        // time, and of two equal times the first read wins.
        if (kept->Time > m_latest) {
            m_latest = kept->Time;
            m_pCurrent = kept;
        }
    }
    StatTrace().Output(TRACE_INFO, L"CData::Load() ends\n");
}

void CData::ReadStatistics(mux::PortStatistics& statistics) {
    if (m_hPort)
        Poll(statistics);
}

// The port must be open; both callers check that first. The answer goes into a local copy, so a
// failed or short read leaves the caller's statistics untouched and no false growth is computed
// from them.
bool CData::Poll(mux::PortStatistics& statistics) {
    std::uint32_t index = kDataPortIndex;
    mux::PortStatistics read{};
    DWORD returned = 0;
    if (!DeviceIoControl(m_hPort, mux::GET_STATISTIC, &index, sizeof(index), &read, sizeof(read),
                         &returned, nullptr) ||
        returned < sizeof(read))
        return false;
    statistics = read;
    return true;
}

// Returns 1 for a change of the data port and 0 for other ports. State 1 starts or resumes
// polling, 2 changes nothing, and any other state is taken as the session's end.
LRESULT CData::OnStateChange(WPARAM wParam, LPARAM lParam) {
    if (wParam != kDataPortIndex)
        return 0;
    if (lParam == 1) {
        UpdateWnds(true, false);
        if (!m_nTimer)
            StartTimer();
        return 1;
    }
    // A suspension (the SIM manager has the line for a while) ends nothing: the session goes
    // on when the line comes back, and the poll simply sees no growth meanwhile.
    if (lParam == 2)
        return 1;
    // Polling stops before the closing update, which picks up the bytes moved since the last poll
    // and marks the record as ended.
    if (m_nTimer) {
        KillTimer(kPollTimer);
        m_nTimer = 0;
    }
    UpdateWnds(false, true);
    return 1;
}

void CData::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != kPollTimer) {
        CWnd::OnTimer(nIDEvent);
        return;
    }
    // The timer is stopped during the update and set again afterwards, so the 8 seconds count from
    // the end of the work and a slow view cannot make ticks pile up.
    KillTimer(kPollTimer);
    UpdateWnds(false, false);
    StartTimer();
}

// The counters run for the whole session while records cover an hour, so a record receives
// differences. If the counter was 5000 at the last poll and is 6200 now, 1200 is added.
void CData::UpdateWnds(bool newSession, bool sessionEnd) {
    if (!m_hPort)
        return;
    // The copy has to be taken before Poll overwrites m_statistics, as the growth is the
    // difference between the two.
    mux::PortStatistics previous = m_statistics;
    if (!Poll(m_statistics) || ZeroTime(m_statistics.sessionStart))
        return;
    if (newSession) {
        // A give-back after a suspension, or a start while a session runs, is the session
        // already counted: only what it moved since the last read is new.
        if (!ZeroTime(previous.sessionStart) &&
            SameTime(previous.sessionStart, m_statistics.sessionStart))
            newSession = false;
        else
            previous.sessionBytesSent = previous.sessionBytesReceived = 0;
    }

    TrafficUpdate update;
    update.SessionSeconds = m_statistics.sessionSeconds;
    if (newSession)
        update.SessionStart = mux::FromRecordTime(m_statistics.sessionStart);
    else
        update.SessionStart.wYear = 0;
    // Growth is tested before subtracting: the counters are unsigned, and a smaller new value
    // would wrap to a huge amount.
    const bool sentGrew = m_statistics.sessionBytesSent > previous.sessionBytesSent;
    const bool receivedGrew = m_statistics.sessionBytesReceived > previous.sessionBytesReceived;
    update.SessionSent = newSession || sentGrew ? m_statistics.sessionBytesSent : 0;
    update.SessionReceived = newSession || receivedGrew ? m_statistics.sessionBytesReceived : 0;

    bool created = false;
    // A poll without growth makes no record, but the views still get the message, with a null
    // Record and the current session length.
    if (newSession || sessionEnd || update.SessionSent != 0 || update.SessionReceived != 0) {
        // The program's one clock: the hour a record belongs to is the hour the views chart.
        const std::uint32_t now = tallyroot::ViewNow();
        // An ended record is never continued, because BlockReceived rounds it up as a finished
        // session. A new hour also starts a new record, and all growth since the last poll goes
        // there: after polls at 10:59:58 and 11:00:06 it counts for 11 o'clock.
        if (!m_pCurrent || (m_pCurrent->SessionEnd & 0xFF) != 0 ||
            !traffic::SameHour(m_pCurrent->Time, now)) {
            m_records.push_back({now, 0, 0, 0});
            m_pCurrent = &m_records.back();
            created = true;
            if (m_records.size() == 1 || now < m_earliest)
                m_earliest = now;
            if (m_records.size() == 1 || now > m_latest)
                m_latest = now;
        }
        m_pCurrent->SessionEnd = sessionEnd ? 1 : 0;
        if (newSession || sentGrew)
            m_pCurrent->Sent += m_statistics.sessionBytesSent - previous.sessionBytesSent;
        if (newSession || receivedGrew)
            m_pCurrent->Received +=
                m_statistics.sessionBytesReceived - previous.sessionBytesReceived;
        update.Record = m_pCurrent;
        StatTrace().Output(
            TRACE_INFO, L"CData::UpdateWnds \nTime: %d\nReceived: %d\nSent: %d\nSessionEnd: %d\n",
            m_pCurrent->Time, m_pCurrent->Received, m_pCurrent->Sent, m_pCurrent->SessionEnd);
    }
    // SendMessage returns after the view has handled the message, so the local update may be
    // passed by address. A view may keep the Record pointer but not the pointer to the update.
    for (HWND view : m_views)
        ::SendMessage(view, WM_TRAFFIC_UPDATE, created ? 1 : 0, reinterpret_cast<LPARAM>(&update));
}

// Appends to the list without clearing it, so a caller that reuses a list has to empty it first.
// The other queries work the same way.
void CData::QueryDay(tallyroot::RecordList& out, std::uint32_t day) const {
    if (m_records.empty())
        return;
    const auto wanted = DayOf(ToLocal(day));
    if (wanted < DayOf(ToLocal(m_earliest)) || wanted > DayOf(ToLocal(m_latest)))
        return;
    // Only records within a day or so of it can be of that day: the calendar is asked only
    // about those.
    const std::uint32_t around = day - std::min<std::uint32_t>(day, 2 * 86400);
    for (const TrafficRecord& record : m_records)
        if (record.Time >= around && record.Time - around <= 4 * 86400 &&
            DayOf(ToLocal(record.Time)) == wanted)
            out.push_back(&record);
}

void CData::QueryPeriod(tallyroot::RecordList& out, std::uint32_t from, std::uint32_t to) const {
    if (m_records.empty())
        return;
    const LocalFields first = ToLocal(from);
    const LocalFields last = ToLocal(to);
    const LocalFields earliest = ToLocal(m_earliest);
    const LocalFields latest = ToLocal(m_latest);
    if (last.year < earliest.year || first.year > latest.year ||
        (last.year == earliest.year && last.month < earliest.month) ||
        (first.year == latest.year && first.month > latest.month))
        return;
    // Records of the two months lie between the first of from's month and the end of to's.
    const std::uint32_t lowest =
        traffic::FromLocal(first.year, first.month, 1) - std::min<std::uint32_t>(86400, from);
    const std::uint32_t highest = traffic::FromLocal(last.year, last.month + 1, 1) + 86400;
    for (const TrafficRecord& record : m_records) {
        if (record.Time < lowest || record.Time > highest)
            continue;
        const LocalFields at = ToLocal(record.Time);
        // From 15 March to 14 April, a March record needs day 15 or later and an April record day
        // 14 or earlier. As either test suffices, two dates within one month must span all of it,
        // as a period from the 1st to the last does; months between the two are not covered.
        const bool inFirstMonth =
            at.year == first.year && at.month == first.month && at.day >= first.day;
        const bool inLastMonth =
            at.year == last.year && at.month == last.month && at.day <= last.day;
        if (inFirstMonth || inLastMonth)
            out.push_back(&record);
    }
}

void CData::QueryYear(tallyroot::RecordList& out, int year) const {
    if (m_records.empty() || year < ToLocal(m_earliest).year || year > ToLocal(m_latest).year)
        return;
    const std::uint32_t lowest = traffic::FromLocal(year, 1, 1);
    const std::uint32_t highest = traffic::FromLocal(year + 1, 1, 1);
    // The range is a day wider at each end than the year, and the local year decides in the end.
    // The sums are made in 64 bits so that late times do not wrap.
    for (const TrafficRecord& record : m_records)
        if (static_cast<std::uint64_t>(record.Time) + 86400 >= lowest &&
            record.Time <= static_cast<std::uint64_t>(highest) + 86400 &&
            ToLocal(record.Time).year == year)
            out.push_back(&record);
}

void CData::QueryLast12Hours(tallyroot::RecordList& out) const {
    QueryLast12Hours(out, tallyroot::ViewNow());
}

void CData::QueryLast12Hours(tallyroot::RecordList& out, std::uint32_t now) const {
    // 39600 seconds are 11 hours. Cut down to the full hour, that gives 12 clock hours including
    // the present one: at 15:20 the start is 04:00.
    const LocalFields back = ToLocal(now - 39600);
    const std::uint32_t start = traffic::FromLocal(back.year, back.month, back.day, back.hour);
    for (const TrafficRecord& record : m_records)
        if (record.Time >= start && record.Time <= now)
            out.push_back(&record);
}
