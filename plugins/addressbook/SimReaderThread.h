#pragma once

// Reads the SIM's and the phone's phone books in the background, in chunks of ten entries a
// second apart so that calls and messages get the device between chunks, and hands the entries
// to the SIM cache's window by a posted command.

#include "gsm/NumberExtractor.h"

#include "platform/win/WinThread.h"

#include <atomic>
#include <mutex>

class CSimData;
class CGSMSession;

class CSimReaderThread : public CWinThread {
    DECLARE_DYNCREATE(CSimReaderThread)

public:
    static constexpr UINT kStartMessage = 0x465;
    static constexpr UINT kReadDone = 26001;
    static constexpr UINT kReadFailed = 26002;
    static constexpr int kChunkSize = 10;
    static constexpr DWORD kChunkPauseMs = 1000;
    static constexpr int kChunkAttempts = 3;
    static constexpr int kInitAttempts = 5;
    static constexpr DWORD kInitPauseMs = 5000;
    static constexpr DWORD kDeviceType15WaitMs = 60000;

    // How long a phone of device type 15 is given before its phone books are read; tests
    // shorten it.
    static void SetDeviceTypeWait(DWORD milliseconds) { deviceTypeWaitMs = milliseconds; }

    CSimReaderThread();
    ~CSimReaderThread() override;

    void Start();
    // On the user-interface thread: asks the work to stop, waits until it has, and releases the
    // extractors (and with them the device references), then ends the thread.
    void Exit();
    bool IsDone();
    // Hands the entries read so far to `array` (they change owner).
    void GetData(CExtractorContactArray& array);

    BOOL InitInstance() override;
    int ExitInstance() override;

    CSimData* owner = nullptr;
    HWND ownerWindow = nullptr;
    // Sent back with the result, so the cache can tell a stopped reader's late result.
    LPARAM generation = 0;

protected:
    LRESULT OnStart(WPARAM wParam, LPARAM lParam);
    bool InitExtractors();
    bool Init(CNumberExtractor* extractor);
    bool InitSize(CNumberExtractor* extractor);
    bool ReRead();
    bool ReadFromExtractor(CNumberExtractor* extractor, int& size);
    void CloseDevice();

    DECLARE_MESSAGE_MAP()

private:
    // The session when it derives from "CGSMSession", else null.
    static CGSMSession* Session();
    // Runs one step of an extractor's start, again after a pause while it fails, each time once
    // the session is no longer connecting.
    bool Attempt(CNumberExtractor* extractor, bool (CNumberExtractor::*step)());
    // Sleeps, waking early on an exit request; false when one came.
    bool Pause(DWORD milliseconds);
    bool ExitRequested() const { return exitRequested.load(); }
    void DeleteExtractors();

    static inline std::atomic<DWORD> deviceTypeWaitMs{kDeviceType15WaitMs};

    CNumberExtractor* simExtractor = nullptr;
    CNumberExtractor* phoneExtractor = nullptr;
    int simSize = 0;
    int phoneSize = 0;

    std::mutex lock; // guards buffer and done
    CExtractorContactArray buffer;
    bool done = false;

    std::atomic<bool> exitRequested{false};
    bool extractorsReleased = false;
    HANDLE doneEvent = nullptr; // auto reset, initially set
    HANDLE exitEvent = nullptr; // auto reset, initially clear
};
