/*
 * Runs the thread that reads from the phone's port and hands complete lines, or raw bytes in data
 * mode, to the threads that send commands. The comm-event thread sets an event; perform wakes on
 * it, cuts the received bytes into lines and puts them in a locked queue, from which readline and
 * waitforline take them. init must come before start, since it creates the port and resumes the
 * thread, and start then posts the message that enters perform. Stopping clears m_running and
 * wakes the thread, which closes the port itself.
 */
#include "gsm/DeviceThread.h"

#include "framework/Trace.h"
#include "gsm/GsmCoreTrace.h"
#include "platform/base/TextCodec.h"
#include "platform/base/Time.h"
#include "platform/base/Waitable.h"
#include "platform/win/Message.h"

namespace {

CPartTrace& trace() {
    return GetGsmCoreTrace();
}

constexpr int kCommEventThreadPriority = 3;

// The source lines the shutting-down traces have always named; kept so that old and new trace
// files read alike.
constexpr int kSendShutdownLine = 178;
constexpr int kWaitForLineShutdownLine = 211;
constexpr int kReadLineShutdownLine = 234;
constexpr int kGetOneLineShutdownLine = 352;

constexpr char kPrompt = '>';
constexpr char kBlank = ' ';

} // namespace

// ---- CDeviceLineQueue -------------------------------------------------------------------

CDeviceLineQueue::CDeviceLineQueue() {
    // Manual-reset, so it stays set as long as lines wait or a shutdown is pending, and several
    // waiters can pass it. The methods below set and reset it to match the list and the flags.
    m_hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

CDeviceLineQueue::~CDeviceLineQueue() {
    shutdown();
    CloseHandle(m_hEvent);
}

// With wake false the line is queued but the event is left alone; m_unwoken records that wake
// still has to set it. A read that brings five lines can so wake the waiter once instead of five
// times.
void CDeviceLineQueue::add(const CString& line, bool wake) {
    {
        CSingleLock guard(&m_lock, TRUE);
        m_lines.AddTail(line);
        if (!wake) {
            m_unwoken = true;
            return;
        }
        m_unwoken = false;
    }
    // Set outside the lock, so that the waiter it wakes does not sleep again on the lock. A
    // line taken or cleared in between only makes the waiter find the list empty and wait on.
    SetEvent(m_hEvent);
}

// Does nothing unless an unannounced line was added, so getoneline and perform may both call it
// for the same read.
void CDeviceLineQueue::wake() {
    {
        CSingleLock guard(&m_lock, TRUE);
        if (!m_unwoken)
            return;
        m_unwoken = false;
    }
    SetEvent(m_hEvent);
}

// A negative timeout waits without limit and 0 only looks. `line` is written only when the result
// is true.
bool CDeviceLineQueue::wait(CString& line, int timeout) {
    // The old queue cleared the flag here and left the event set, so every later wait returned
    // at once, "successfully", with the caller's stale line; and a shutdown that came just
    // before the wait was lost. The flag now holds until the next transaction clears the queue.
    const DWORD started = GetTickCount();
    // Each round waits only for the time left: with a timeout of 5000 and 1200 ms gone, 3800. The
    // unsigned subtraction also holds when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 0x20, 32 ms.
    while (true) {
        DWORD left = INFINITE;
        if (timeout >= 0) {
            const DWORD elapsed = GetTickCount() - started;
            left =
                elapsed >= static_cast<DWORD>(timeout) ? 0 : static_cast<DWORD>(timeout) - elapsed;
        }
        const DWORD result = WaitForSingleObject(m_hEvent, left);
        if (result != WAIT_OBJECT_0)
            return false; // time-out, or a wait that failed: no line either way
        CSingleLock guard(&m_lock, TRUE);
        // Tested before the list, so lines still queued are not handed out during a shutdown. The
        // event stays set, which lets the other waiters out as well.
        if (m_shuttingDown)
            return false;
        if (!m_lines.IsEmpty()) {
            line = m_lines.RemoveHead();
            // Reset only with the last line gone; while lines remain the next wait must return at
            // once.
            if (m_lines.IsEmpty())
                ResetEvent(m_hEvent);
            return true;
        }
        // Another waiter took the line first: sleep on for the rest of the time.
        ResetEvent(m_hEvent);
        if (left == 0)
            return false;
    }
}

// Lines, flags and event change under one lock, so no waiter sees a mixture. This is also what
// ends the queue's shutdown.
void CDeviceLineQueue::clear() {
    CSingleLock guard(&m_lock, TRUE);
    m_lines.RemoveAll();
    m_unwoken = false;
    m_shuttingDown = false;
    ResetEvent(m_hEvent);
}

// Flag and event are set under the same lock: a clear between them would leave the event set with
// nothing to report.
void CDeviceLineQueue::shutdown() {
    CSingleLock guard(&m_lock, TRUE);
    m_shuttingDown = true;
    SetEvent(m_hEvent);
}

// ---- CDeviceThread ----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDeviceThread, CWinThread)
ON_THREAD_MESSAGE(CDeviceThread::kStartMessage, &CDeviceThread::OnStart)
ON_THREAD_MESSAGE(CDeviceThread::kStopMessage, &CDeviceThread::OnStop)
END_MESSAGE_MAP()

CDeviceThread::CDeviceThread(const CString& portName) {
    trace().Output(TRACE_CTORDTOR, L"CDeviceThread::CDeviceThread() (ctor)\n");
    m_pSettings = std::make_unique<COMSETTINGS>();
    m_pSettings->setportname(portName);
    // Keeps CWinThread from deleting the object when its thread ends; exit and the destructor
    // still wait on the thread handle after that.
    m_bAutoDelete = FALSE;
    // The thread and its queue exist from here on; it runs its message loop from init(), once
    // the derived object is complete, so no virtual call can meet a half-built object.
    CreateThread(CREATE_SUSPENDED);
}

CDeviceThread::~CDeviceThread() {
    stop();
    // The comm-event thread watches the port: it ends before the port goes.
    m_commEventThread.stopandwait();
    // The thread cannot wait for its own end, so this is skipped when the destructor runs on it.
    // After exit the thread has already finished and the wait returns at once.
    if (m_hThread != nullptr && GetCurrentThreadId() != m_nThreadID) {
        // A thread that was never resumed could not take WM_QUIT, and the wait below would not
        // end.
        if (!m_threadResumed) {
            m_threadResumed = true;
            ResumeThread();
        }
        PostThreadMessage(WM_QUIT, 0, 0);
        WaitForSingleObject(m_hThread, INFINITE);
    }
    m_commEventThread.setport(nullptr);
    delete m_pPort; // closes the port; its settings record goes with it
    m_pPort = nullptr;
    trace().Output(TRACE_CTORDTOR, L"CDeviceThread::~CDeviceThread() (dtor)\n");
}

BOOL CDeviceThread::InitInstance() {
    trace().Output(TRACE_INFO, L"CDeviceThread thread id: %X\n", GetCurrentThreadId());
    // TRUE lets CWinThread enter its message loop; with FALSE the thread would end at once.
    return TRUE;
}

int CDeviceThread::ExitInstance() {
    trace().Output(TRACE_INFO, L"CDeviceThread, exit thread id: %X\n", GetCurrentThreadId());
    return CWinThread::ExitInstance();
}

// Creates the port and resumes the thread once each, so a repeated call changes nothing. The
// settings move into the port here, and m_pSettings is null afterwards.
bool CDeviceThread::init() {
    if (!m_pPort)
        m_pPort = new CComPort(std::move(m_pSettings));
    if (!m_threadResumed) {
        m_threadResumed = true;
        ResumeThread();
    }
    return true;
}

// Returns false if init has not run or the port does not open. Input left from before is purged
// before the event thread starts.
bool CDeviceThread::start() {
    if (!m_pPort || !m_pPort->open())
        return false;
    m_pPort->purge(0);
    m_commEventThread.setport(m_pPort);
    m_commEventThread.setdevicethread(this);
    // Set before either thread begins its loop: perform returns at once when it finds this false.
    m_running = true;
    if (!m_commEventThread.Begin(HWND{}, 0, kCommEventThreadPriority)) {
        m_running = false;
        return false;
    }
    PostThreadMessage(kStartMessage, 0, 0);
    return true;
}

// Does not wait for either thread. The flag is cleared before Kill sets the event, since perform,
// woken the other way round, could still see true and go back to sleep.
void CDeviceThread::stop() {
    m_running = false;
    if (m_pPort)
        m_commEventThread.Kill();
}

// Ends the thread and deletes the object, which must have been made with new and must not be used
// afterwards. It has to be called from another thread, as it waits for this one. stop comes first
// because WM_QUIT is only taken once perform has returned to the message loop.
void CDeviceThread::exit() {
    stop();
    if (!m_threadResumed) {
        m_threadResumed = true;
        ResumeThread();
    }
    PostThreadMessage(WM_QUIT, 0, 0);
    trace().Output(TRACE_INFO, L"CDeviceThread::exit(). Before WaitForSingleObject(m_hThread, "
                               L"INFINITE);\n");
    WaitForSingleObject(m_hThread, INFINITE);
    trace().Output(TRACE_INFO, L"CDeviceThread::exit(). After WaitForSingleObject(m_hThread, "
                               L"INFINITE);\n");
    delete this;
}

// A true answer keeps a line out of the queue. Here no line is claimed, so every line that is not
// empty reaches the waiting reader.
bool CDeviceThread::checkunsolicitedcodes(const CString&) {
    return false;
}

// Called by the comm-event thread, not the device thread, once a lost channel is back.
void CDeviceThread::datastatechange(bool) {}

// perform runs inside this handler, so the thread takes no other message, WM_QUIT included, until
// m_running is false.
LRESULT CDeviceThread::OnStart(WPARAM, LPARAM) {
    perform();
    return 1;
}

LRESULT CDeviceThread::OnStop(WPARAM, LPARAM) {
    return 1;
}

// Each round holds m_portLock from the wake until the port is drained and frees it before the next
// wait. send takes the same lock, so a command goes out between two rounds and not in the middle
// of one.
void CDeviceThread::perform() {
    while (m_running) {
        WaitForSingleObject(getdataready(), INFINITE);
        if (!m_running)
            break;
        CSingleLock guard(&m_portLock, TRUE);
        if (m_mode != MODE_LINE) {
            getdata();
        } else {
            CString line;
            while (getoneline(line)) {
                receivedline(line);
                // Handling a line may switch to data mode. The bytes behind it are then no longer
                // text and stay in m_receiveBuffer, where getdata looks first.
                if (m_mode != MODE_LINE)
                    break;
            }
            // Needed for the exit through break, where getoneline did not reach its own wake.
            m_lineQueue.wake();
        }
    }
    // The port is closed under the lock, so that a send in progress ends first.
    CSingleLock guard(&m_portLock, TRUE);
    if (m_pPort && m_pPort->isopen())
        m_pPort->close();
}

// The check sees each line first, empty ones included; empty lines are then dropped, so a reader
// does not get them from here.
void CDeviceThread::receivedline(const CString& line) {
    if (checkunsolicitedcodes(line) || line.IsEmpty())
        return;
    trace().Output(TRACE_INFO, L"adding line to list queue: '%s'\n", line);
    // Woken when the read's lines are all cut (or the bytes run out, before any caller of
    // getoneline waits for more).
    m_lineQueue.add(line, false);
}

// Discards what the buffer holds, so it may be called only when all bytes are used up. A timeout
// without bytes and a failed read both give false.
bool CDeviceThread::fillbuffer() {
    m_receivePosition = 0;
    m_receiveRemaining = 0;
    std::fill(std::begin(m_receiveBuffer), std::end(m_receiveBuffer), 0);
    const int got = m_pPort ? m_pPort->read(m_receiveBuffer, kReceiveBufferSize) : -1;
    trace().Output(TRACE_INFO, L"recvbuffer Len(%d)\n", got);
    if (got <= 0) {
        trace().Output(TRACE_INFO, L"got zero bytes\n");
        return false;
    }
    m_receiveRemaining = got;
    return true;
}

// 0 means that no second line end is set; a zero byte in the input must then not match.
bool CDeviceThread::isaltlineend(char c) const {
    const char alt = m_altLineEnd.load();
    return alt != 0 && c == alt;
}

// Cuts the next line out of the received bytes and reads more when they run out. False means that
// no full line is there yet, or a stop; an unfinished line stays in m_partialLine for the next
// call. With '\r' as m_lineEnd, "+CREG: 1\r\nOK\r\n" is cut at index 8, the '\n' is skipped, and
// the next call gives "OK".
bool CDeviceThread::getoneline(CString& line) {
    line.Empty();
    if (!m_running)
        return false;
    const auto isSkipped = [this](char c) { return c == '\r' || c == '\n' || isaltlineend(c); };
    while (true) {
        if (m_devicestate == DEVICESTATE_SHUTTINGDOWN) {
            trace().Output(TRACE_INFO,
                           L"The connection to the device is shutting down (Line: %d)\n",
                           kGetOneLineShutdownLine);
            return false;
        }
        if (m_receiveRemaining <= 0) {
            if (!fillbuffer()) {
                m_lineQueue.wake();
                return false;
            }
            // Line ends are skipped only if no line is pending. After a read that ended in "OK", a
            // '\r' at the start of the next one completes that line and must reach the scan below.
            if (m_partialLine.empty() && !m_partialTooLong) {
                while (m_receiveRemaining > 0 && isSkipped(m_receiveBuffer[m_receivePosition])) {
                    ++m_receivePosition;
                    --m_receiveRemaining;
                }
                if (m_receiveRemaining == 0)
                    return true; // only line ends: an empty line
            }
        }

        const char* begin = m_receiveBuffer + m_receivePosition;
        // Loaded once, so that a change by another thread cannot take effect halfway through the
        // scan.
        const char alt = m_altLineEnd.load();
        int cut = -1;
        for (int i = 0; i < m_receiveRemaining; ++i) {
            const char c = begin[i];
            if (c == m_lineEnd) {
                cut = i;
                break;
            }
            if (alt == 0 || c != alt)
                continue;
            // The blank ends only the SMS prompt "> ": cutting every line at its first blank
            // turned "+CREG: 1" into "+CREG:", read as "not registered".
            if (alt == kBlank) {
                // The prompt may come in one read, '>' at 0 and the blank at 1, or split, with '>'
                // already in m_partialLine. Both give the line ">". The blank in "+CREG: 1" is at
                // index 6 and fits neither.
                const bool prompt =
                    (m_partialLine.empty() && i == 1 && begin[0] == kPrompt) ||
                    (i == 0 && m_partialLine.size() == 1 && m_partialLine[0] == kPrompt);
                if (!prompt)
                    continue;
            }
            cut = i;
            break;
        }

        // The tail is kept and the loop reads again. If nothing more comes, fillbuffer ends the
        // call and the rest of the line is awaited at the next event.
        if (cut < 0) {
            trace().Output(TRACE_INFO, L"No full line\n");
            appendpartial(begin, m_receiveRemaining);
            m_receivePosition += m_receiveRemaining;
            m_receiveRemaining = 0;
            if (!m_running)
                return false;
            continue;
        }

        appendpartial(begin, cut);
        line = CString(platform::FromAnsi(m_partialLine).c_str());
        trace().Output(TRACE_INFO, L"Received line: '%s'\n", line);
        m_partialLine.clear();
        m_partialTooLong = false;
        // The + 1 steps over the line end itself, which is not part of the line.
        m_receivePosition += cut + 1;
        m_receiveRemaining -= cut + 1;
        while (m_receiveRemaining > 0 && isSkipped(m_receiveBuffer[m_receivePosition])) {
            ++m_receivePosition;
            --m_receiveRemaining;
        }
        if (m_receiveRemaining <= 0)
            trace().Output(TRACE_INFO, L"No more chars:\n");
        return true;
    }
}

// Keeps at most kMaxLineLength bytes of a line: with room for 3 and 10 arriving, 3 are stored and
// 7 dropped. The flag limits the trace to one per line and is cleared when the line is cut.
void CDeviceThread::appendpartial(const char* bytes, int count) {
    const int room = kMaxLineLength - static_cast<int>(m_partialLine.size());
    if (count <= room) {
        m_partialLine.append(bytes, static_cast<size_t>(count));
        return;
    }
    m_partialLine.append(bytes, static_cast<size_t>(room > 0 ? room : 0));
    if (!m_partialTooLong)
        trace().Output(TRACE_ERROR, L"Line longer than %d bytes, the rest is dropped\n",
                       kMaxLineLength);
    m_partialTooLong = true;
}

// Moves bytes into m_buffer until the port has no more, which gives true. It gives false when the
// thread is stopping or the buffer is full.
bool CDeviceThread::getdata() {
    int count = 0;
    while (true) {
        if (!m_running) {
            trace().Output(TRACE_INFO, L"ending getdata loop (count=%d)\n", count);
            return false;
        }
        // Tested before the read, because a byte taken from the port without room for it would be
        // lost.
        if (m_buffer.isfull()) {
            trace().Output(TRACE_INFO, L"Buffer full, can't read more (count=%d).\n", count);
            return false;
        }
        char byte = 0;
        if (m_receiveRemaining > 0) {
            // Bytes that came behind the line which switched to data mode.
            byte = m_receiveBuffer[m_receivePosition++];
            --m_receiveRemaining;
        } else if (!m_pPort || m_pPort->read(&byte, 1) <= 0) {
            trace().Output(TRACE_INFO, L"got zero bytes (count=%d)\n", count);
            return true;
        }
        if (!m_buffer.put(byte)) {
            trace().Output(TRACE_ERROR, L"buffer.put() generated overflow (count=%d)\n", count);
            return false;
        }
        ++count;
    }
}

// Converts the text before taking the lock, to hold it only for the write. The wait for the lock
// lasts while perform is draining the port, so the state is tested after it.
bool CDeviceThread::send(const CString& text) {
    if (!m_pPort)
        return false;
    const std::string bytes = platform::ToAnsi(static_cast<LPCWSTR>(text));
    CSingleLock guard(&m_portLock, TRUE);
    if (m_devicestate == DEVICESTATE_SHUTTINGDOWN) {
        trace().Output(TRACE_INFO,
                       L"The connection to the device is shutting down (Line: %d) Sending: '%s' "
                       L"aborted \n",
                       kSendShutdownLine, text);
        return false;
    }
    trace().Output(TRACE_INFO, L"Sending: '%s'\n", text);
    return m_pPort->write(bytes.data(), static_cast<int>(bytes.size()));
}

// Sends the bytes unconverted. Unlike send it does not take m_portLock, so it does not wait for
// perform to finish a round.
bool CDeviceThread::senddata(const void* bytes, int length) {
    if (!m_pPort)
        return false;
    if (length < 2)
        trace().Output(TRACE_INFO, L"Sending single char %d (0x%02x)\n",
                       length > 0 ? static_cast<int>(*static_cast<const unsigned char*>(bytes)) : 0,
                       length > 0 ? static_cast<int>(*static_cast<const unsigned char*>(bytes))
                                  : 0);
    else
        trace().Output(TRACE_INFO, L"Sending datablock (size %d)\n", length);
    return m_pPort->write(bytes, length);
}

bool CDeviceThread::sendchar(char byte) {
    return senddata(&byte, 1);
}

// Takes bytes that getdata has stored in m_buffer; the port itself is not read here.
int CDeviceThread::readdata(void* buffer, int length) {
    return m_buffer.get(buffer, length);
}

bool CDeviceThread::readdata(char& byte) {
    return m_buffer.get(&byte);
}

// Does not wake the thread: perform looks at the mode after each wake and each line.
bool CDeviceThread::setmode(MODE mode) {
    trace().Output(TRACE_INFO, L"CDeviceThread::setmode(%d)\n", static_cast<int>(mode));
    m_mode = mode;
    return true;
}

void CDeviceThread::setbuffersize(int size) {
    trace().Output(TRACE_INFO, L"CDeviceThread::setbuffersize(%d)\n", size);
    m_buffer.setbuffersize(size);
}

// The state is set before the queue wakes its waiters, so that they find it when they look.
// Setting another state later does not reopen the queue; clearbuffer does.
bool CDeviceThread::setdevicestate(DEVICESTATE state) {
    m_devicestate = state;
    if (state == DEVICESTATE_SHUTTINGDOWN)
        m_lineQueue.shutdown();
    return true;
}

// False stands for a timeout as well as a shutdown, and only the shutdown is traced. `line` keeps
// its old content in both cases.
bool CDeviceThread::readline(CString& line, int timeout) {
    CString got;
    const bool ok = m_devicestate != DEVICESTATE_SHUTTINGDOWN && m_lineQueue.wait(got, timeout);
    if (ok || (m_devicestate != DEVICESTATE_SHUTTINGDOWN && !m_lineQueue.isshuttingdown())) {
        if (ok) {
            line = got;
            CSingleLock guard(&m_lastReadLock, TRUE);
            m_lastRead = got;
        }
        return ok;
    }
    trace().Output(TRACE_INFO, L"The connection to the device is shutting down (Line: %d)\n",
                   kReadLineShutdownLine);
    return false;
}

// Waits for an echo. A line matches if it is a beginning of `expected`: "AT+CMGF" matches
// "AT+CMGF=1", "OK" does not. Lines that do not match are used up, and no later readline will see
// them. A timeout of 0 or less returns false at once, while readline takes a negative one as no
// limit.
bool CDeviceThread::waitforline(const CString& expected, int timeout) {
    const DWORD started = GetTickCount();
    int remaining = timeout;
    while (remaining > 0) {
        CString line;
        const bool ok =
            m_devicestate != DEVICESTATE_SHUTTINGDOWN && m_lineQueue.wait(line, remaining);
        if (!ok) {
            if (m_devicestate == DEVICESTATE_SHUTTINGDOWN || m_lineQueue.isshuttingdown())
                trace().Output(TRACE_INFO,
                               L"The connection to the device is shutting down (Line: %d)\n",
                               kWaitForLineShutdownLine);
            return false;
        }
        {
            CSingleLock guard(&m_lastReadLock, TRUE);
            m_lastRead = line;
        }
        // An empty line is the start of every text; it never stands for an echo.
        if (!line.IsEmpty() && line == expected.Left(line.GetLength()))
            return true;
        trace().Output(TRACE_INFO,
                       L"Ignoring received line (%s), we're waiting for something else\n", line);
        // Counted from the first wait, so a stream of other lines cannot stretch the timeout.
        remaining = timeout - static_cast<int>(GetTickCount() - started);
    }
    return false;
}

// Drops queued lines only. Bytes in m_receiveBuffer and an unfinished line in m_partialLine remain
// and can still become lines.
void CDeviceThread::clearbuffer() {
    m_lineQueue.clear();
}

// Returns a copy made under the lock, as another thread may be storing a new line.
CString CDeviceThread::getlastread() const {
    CSingleLock guard(&m_lastReadLock, TRUE);
    return m_lastRead;
}
