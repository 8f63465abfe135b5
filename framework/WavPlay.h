#pragma once

// Wave-file playback for the plug-ins: one-shot sounds at a chosen volume, and ring tones
// repeated on a thread of their own with a volume rising from a start level to the maximum.
// Volumes are 0 ... 0xFFFF, applied to both channels; -1 leaves the device volume alone.

#include "platform/base/String.h"
#include "platform/win/Sync.h"
#include "platform/win/WinThread.h"

class WavFilePlay {
public:
    explicit WavFilePlay(CString file);
    // Plays the file at once; the flag is not used.
    WavFilePlay(CString file, bool flag);

    bool create(CString file);
    void setvolume(int volume);
    // Starts the sound and returns; a chosen volume holds until the sound ends, then the
    // volume from before comes back.
    bool play();

private:
    CString file;
    int volume = -1;
};

class WavPlayThread : public CWinThread {
    DECLARE_DYNAMIC(WavPlayThread)
public:
    WavPlayThread();
    // Ends the thread and waits for it.
    ~WavPlayThread() override;

    void start(int interval, CString file);
    void start(int interval, CString file, int duration);
    void stop();

    BOOL InitInstance() override;
    int ExitInstance() override;

    // Thread messages.
    static constexpr UINT kMessageStart = 0x496;
    static constexpr UINT kMessageStop = 0x497;

protected:
    void OnStart(WPARAM, LPARAM);
    void OnStop(WPARAM, LPARAM);
    void OnTimer(WPARAM id, LPARAM);

    DECLARE_MESSAGE_MAP()

private:
    CString currentFile();

    UINT_PTR repeatTimer = 0;
    UINT_PTR stopTimer = 0;
    // A repeat timer of the previous start can still fire while start stores the next file,
    // so the thread reads these only under the lock.
    CCriticalSection settingsLock;
    CString file;     // guarded by settingsLock
    int interval = 0; // guarded by settingsLock
    int duration = 0; // guarded by settingsLock
};

class WavPlayThreadEx : public CWinThread {
    DECLARE_DYNAMIC(WavPlayThreadEx)
public:
    WavPlayThreadEx();
    // Calls exit() when the owner has not.
    ~WavPlayThreadEx() override;

    // Ignored while a ring runs.
    void start(CString file, int delay);
    void stop();
    // Stops, ends the thread and waits for it.
    void exit();
    void setvolume(int volume);
    void setincreasesteps(int steps);
    void setfilename(CString file);
    int getmaxvolume() { return 0xFFFF; }

    BOOL InitInstance() override;
    int ExitInstance() override;

    static constexpr UINT kMessageStart = 0x496;

    enum State { STATE_STARTING = 0, STATE_RINGING = 1, STATE_STOPPED = 2 };

protected:
    void OnStart(WPARAM, LPARAM);

    DECLARE_MESSAGE_MAP()

private:
    int getstate();
    void setstate(int value);

    // Written by start (and setvolume) before the start message; read by the ring loop after.
    CString file;
    int delay = 0;
    int startVolume = -1;
    // Touched only on the ring thread.
    int savedVolume = -1;
    int increaseSteps = 0;
    int increment = 0;
    int state = STATE_STOPPED; // guarded by stateLock
    CCriticalSection stateLock;
};
