#pragma once

// The reader side of the device layer: a thread of its own that sleeps until the comm-event
// thread reports received characters, cuts them into lines, gives each line to the unsolicited
// code check and queues the others for the command that waits for its answer; in data mode it
// pours the bytes into a circular buffer instead.
//
// Lock order of the device layer: the command lock of CGSMDevice (every AT transaction, any
// thread), then the port lock below; the reader takes the port lock, then the device's state
// lock, then its network or GPRS lock. The line queue's own lock is innermost and is never held
// while another is taken.

#include "framework/CircularBuffer.h"
#include "gsm/ComPort.h"
#include "platform/base/List.h"
#include "platform/base/String.h"
#include "platform/win/Sync.h"
#include "platform/win/WinThread.h"

#include <atomic>
#include <string>

enum MODE { MODE_LINE = 0, MODE_DATA = 1 };
enum DEVICESTATE { DEVICESTATE_NORMAL = 0, DEVICESTATE_SHUTTINGDOWN = 1 };

// The lines received for the thread that waits on a command's answer.
class CDeviceLineQueue {
public:
    CDeviceLineQueue();
    // Wakes any waiter before the rest goes.
    ~CDeviceLineQueue();
    CDeviceLineQueue(const CDeviceLineQueue&) = delete;
    CDeviceLineQueue& operator=(const CDeviceLineQueue&) = delete;

    // Appends a line. With `wake` false the waiter is woken by the next wake() instead: the
    // reader adds the lines of one read together, so that an echo and its answer that came
    // together wake the command's thread once.
    void add(const CString& line, bool wake = true);
    void wake();
    // The next line, waiting at most `timeout` ms (negative: no limit). False on time-out, on
    // a failed wait and while the queue is shutting down; the line is only written when true
    // is returned.
    bool wait(CString& line, int timeout);
    // Empties the queue and ends a shutdown: every transaction starts with it.
    void clear();
    // Ends the waits at once, and every later one until the next clear().
    void shutdown();
    bool isshuttingdown() const { return m_shuttingDown.load(); }

private:
    CStringList m_lines{10}; // guarded by m_lock
    CCriticalSection m_lock;
    HANDLE m_hEvent = nullptr; // manual reset: set while lines wait or on shutdown
    std::atomic<bool> m_shuttingDown{false};
    bool m_unwoken = false; // lines added without a wake; guarded by m_lock
};

class CDeviceThread : public CWinThread {
    friend class CComEventThread;

public:
    explicit CDeviceThread(const CString& portName);
    ~CDeviceThread() override;

    bool init();
    bool start();
    void stop();
    // Stops the thread, waits for it to end and deletes the object.
    void exit();

    BOOL InitInstance() override;
    int ExitInstance() override;

    virtual bool checkunsolicitedcodes(const CString& line);
    virtual void datastatechange(bool inDataMode);

    bool send(const CString& text);
    bool senddata(const void* bytes, int length);
    bool sendchar(char byte);
    int readdata(void* buffer, int length);
    bool readdata(char& byte);
    bool setmode(MODE mode);
    void setbuffersize(int size);
    bool setdevicestate(DEVICESTATE state);
    DEVICESTATE getdevicestate() const { return m_devicestate.load(); }
    bool readline(CString& line, int timeout);
    bool waitforline(const CString& expected, int timeout);
    void clearbuffer();
    CString getlastread() const;

    void setaltlineend(char c) { m_altLineEnd.store(c); }
    void clearaltlineend() { m_altLineEnd.store(0); }

    // Takes one line out of the received bytes (the device thread's loop, and the unsolicited
    // check for the rows of a directly delivered message, both inside the port lock).
    bool getoneline(CString& line);

    CComPort* getport() const { return m_pPort; }
    COMSETTINGS* getsettings() const {
        return m_pPort ? m_pPort->getsettings() : m_pSettings.get();
    }
    // The port is gone (the comm-event thread saw it vanish): every wait for a line ends.
    void markportlost() { m_lineQueue.shutdown(); }
    // The port switch gave the line to a data call (the comm-event thread saw the channel
    // suspended). Kept until the session hears of the loss, which it may handle only after the
    // data call ended, when the switch no longer says so.
    void marklinetaken() { m_lineTaken.store(true); }
    bool takelinetaken() { return m_lineTaken.exchange(false); }
    CCriticalSection& getportlock() { return m_portLock; }
    CDeviceLineQueue& getlinequeue() { return m_lineQueue; }
    bool isrunning() const { return m_running.load(); }
    // The comm-event thread's data-ready event, on which the reader sleeps.
    HANDLE getdataready() const { return m_commEventThread.getdataready(); }

    // The receive buffer's size (one read) and the longest line kept; the rest of a longer
    // line is dropped up to its line end.
    static constexpr int kReceiveBufferSize = 2500;
    static constexpr int kMaxLineLength = 16 * 1024;

    // Thread messages of the reader.
    static constexpr UINT kStartMessage = 0x40A;
    static constexpr UINT kStopMessage = 0x40B;

protected:
    LRESULT OnStart(WPARAM, LPARAM);
    LRESULT OnStop(WPARAM, LPARAM);
    void perform();
    void receivedline(const CString& line);
    bool getdata();

    DECLARE_MESSAGE_MAP()

private:
    // Fills the receive buffer with one read; false when nothing came.
    bool fillbuffer();
    std::atomic<bool> m_lineTaken{false};
    bool isaltlineend(char c) const;
    // Appends to the partial line, keeping at most kMaxLineLength bytes of it.
    void appendpartial(const char* bytes, int count);

    std::atomic<MODE> m_mode{MODE_LINE};
    CCircularBuffer m_buffer; // data mode: filled by the reader, read by the client
    std::atomic<DEVICESTATE> m_devicestate{DEVICESTATE_NORMAL};
    CComPort* m_pPort = nullptr;              // owned
    std::unique_ptr<COMSETTINGS> m_pSettings; // until the port exists, which then takes it
    CCriticalSection m_portLock;
    CDeviceLineQueue m_lineQueue;

    // Line assembly; used only inside the port lock.
    char m_lineEnd = '\r';
    std::atomic<char> m_altLineEnd{0};
    std::string m_partialLine;     // a line still waiting for its end
    bool m_partialTooLong = false; // the partial line reached kMaxLineLength
    char m_receiveBuffer[kReceiveBufferSize + 1] = {};
    int m_receivePosition = 0;
    int m_receiveRemaining = 0;

    mutable CCriticalSection m_lastReadLock;
    CString m_lastRead; // guarded by m_lastReadLock

    std::atomic<bool> m_running{false};
    bool m_threadResumed = false;
    CComEventThread m_commEventThread;
};
