#include "framework/WavPlay.h"

#include "framework/Trace.h"
#include "platform/base/Error.h"
#include "platform/base/Time.h"
#include "platform/base/Waitable.h"
#include "platform/sound/Sound.h"
#include "platform/win/Message.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxVolume = 0xFFFF;
constexpr DWORD kBothChannels = 0x10001;
// Pause after a ring that plays only once, before the thread reports stopped.
constexpr DWORD kSinglePlayPause = 50;
constexpr MMRESULT kLastKnownError = 20;

HWAVEOUT Device0() {
    return nullptr;
}

// The device volume as one channel's level 0 ... 0xFFFF (the left channel, which is what is
// applied again), or -1 when it cannot be read. The whole 32-bit value would not do: full
// volume on both channels, 0xFFFFFFFF, is -1 as an int and would read as "no volume held".
int getwavevolume() {
    DWORD volume = 0;
    const MMRESULT rc = waveOutGetVolume(Device0(), &volume);
    if (rc != MMSYSERR_NOERROR) {
        wchar_t text[MAXERRORLENGTH] = {};
        waveOutGetErrorText(rc, text, MAXERRORLENGTH);
        GetCommonTrace().Output(TRACE_CRITICAL, L"waveOutGetVolume() error:(%x): %s", rc,
                                CString(text));
        return -1;
    }
    return static_cast<int>(volume & 0xFFFF);
}

bool setwavevolume(int volume) {
    GetCommonTrace().Output(TRACE_INFO, L"Setting audio volume to %d (0x%04x)\n", volume, volume);
    const MMRESULT rc =
        waveOutSetVolume(Device0(), (static_cast<DWORD>(volume) & 0xFFFF) * kBothChannels);
    if (rc == MMSYSERR_NOERROR)
        return true;
    if (rc >= 1 && rc <= kLastKnownError) {
        wchar_t text[MAXERRORLENGTH] = {};
        waveOutGetErrorText(rc, text, MAXERRORLENGTH);
        GetCommonTrace().Output(TRACE_CRITICAL, L"waveOutSetVolume() error:(0x%x): %s", rc,
                                CString(text));
    } else {
        GetCommonTrace().Output(TRACE_ERROR, L"waveOutSetVolume(), unknown error:(0x%x)\n", rc);
    }
    return false;
}

BOOL PlayFile(const CString& file, DWORD flags) {
    const BOOL ok = PlaySound(file, nullptr, SND_FILENAME | flags);
    if (!ok)
        GetCommonTrace().Output(TRACE_ERROR, L"PlaySound(%s) error:(%d)\n", file,
                                static_cast<int>(GetLastError()));
    return ok;
}

void TraceThread(const wchar_t* name) {
    GetCommonTrace().Output(TRACE_INFO, L"  ** %s: Thread id: 0x%08x\n", name,
                            GetCurrentThreadId());
}

// Posts the quit message and waits for the thread; nothing when it has ended already.
void EndThread(CWinThread& thread) {
    if (!thread.m_hThread)
        return;
    thread.PostThreadMessage(WM_QUIT, 0, 0);
    WaitForSingleObject(thread.m_hThread, INFINITE);
}

} // namespace

// WavFilePlay

WavFilePlay::WavFilePlay(CString file) : file(std::move(file)) {}

WavFilePlay::WavFilePlay(CString file, bool) : file(std::move(file)) {
    play();
}

bool WavFilePlay::create(CString newFile) {
    file = std::move(newFile);
    return true;
}

void WavFilePlay::setvolume(int newVolume) {
    volume = newVolume;
}

bool WavFilePlay::play() {
    const int saved = getwavevolume();
    if (volume != -1)
        setwavevolume(volume);
    const bool ok = PlayFile(file, SND_ASYNC);
    if (volume == -1 || saved < 0)
        return ok;
    // Giving the volume back at once would leave the sound at the old volume: the sound layer
    // gives it back when this sound ends or is stopped.
    if (ok)
        platform::sound::RestoreVolumeWhenDone((static_cast<DWORD>(saved) & 0xFFFF) *
                                               kBothChannels);
    else
        setwavevolume(saved);
    return ok;
}

// WavPlayThread

IMPLEMENT_DYNAMIC(WavPlayThread, CWinThread)

BEGIN_MESSAGE_MAP(WavPlayThread, CWinThread)
ON_THREAD_MESSAGE(WavPlayThread::kMessageStart, &WavPlayThread::OnStart)
ON_THREAD_MESSAGE(WavPlayThread::kMessageStop, &WavPlayThread::OnStop)
ON_THREAD_MESSAGE(WM_TIMER, &WavPlayThread::OnTimer)
END_MESSAGE_MAP()

WavPlayThread::WavPlayThread() {
    GetCommonTrace().Output(TRACE_CTORDTOR, L"WavPlayThread::WavPlayThread() (ctor)\n");
    m_bAutoDelete = FALSE; // the owner deletes the object; its thread must not
    CreateThread();
}

WavPlayThread::~WavPlayThread() {
    GetCommonTrace().Output(TRACE_CTORDTOR, L"WavPlayThread::~WavPlayThread() (dtor)\n");
    EndThread(*this);
}

void WavPlayThread::start(int newInterval, CString newFile) {
    {
        CSingleLock guard(&settingsLock, TRUE);
        interval = newInterval;
        file = std::move(newFile);
    }
    PostThreadMessage(kMessageStart, 0, 0);
}

void WavPlayThread::start(int newInterval, CString newFile, int newDuration) {
    {
        CSingleLock guard(&settingsLock, TRUE);
        duration = newDuration;
    }
    start(newInterval, std::move(newFile));
}

void WavPlayThread::stop() {
    PostThreadMessage(kMessageStop, 0, 0);
    CSingleLock guard(&settingsLock, TRUE);
    duration = 0;
}

CString WavPlayThread::currentFile() {
    CSingleLock guard(&settingsLock, TRUE);
    return file;
}

BOOL WavPlayThread::InitInstance() {
    TraceThread(L"+WavPlayThread");
    return TRUE;
}

int WavPlayThread::ExitInstance() {
    TraceThread(L"-WavPlayThread");
    return CWinThread::ExitInstance();
}

void WavPlayThread::OnStart(WPARAM, LPARAM) {
    CString playing;
    int every = 0;
    int stopAfter = 0;
    {
        CSingleLock guard(&settingsLock, TRUE);
        playing = file;
        every = interval;
        stopAfter = duration;
    }
    PlayFile(playing, SND_ASYNC);
    if (repeatTimer)
        KillTimer(nullptr, repeatTimer);
    repeatTimer = SetTimer(nullptr, 0, static_cast<UINT>(std::max(every, 0)), nullptr);
    if (stopAfter != 0) {
        if (stopTimer)
            KillTimer(nullptr, stopTimer);
        stopTimer = SetTimer(nullptr, 0, static_cast<UINT>(stopAfter), nullptr);
    }
}

void WavPlayThread::OnStop(WPARAM, LPARAM) {
    PlaySound(nullptr, nullptr, 0);
    if (repeatTimer)
        KillTimer(nullptr, repeatTimer);
    if (stopTimer)
        KillTimer(nullptr, stopTimer);
    repeatTimer = 0;
    stopTimer = 0;
}

void WavPlayThread::OnTimer(WPARAM id, LPARAM) {
    if (id == 0)
        return;
    if (id == repeatTimer) {
        PlayFile(currentFile(), SND_ASYNC);
    } else if (id == stopTimer) {
        {
            CSingleLock guard(&settingsLock, TRUE);
            duration = 0;
        }
        OnStop(0, 0);
    }
}

// WavPlayThreadEx

IMPLEMENT_DYNAMIC(WavPlayThreadEx, CWinThread)

BEGIN_MESSAGE_MAP(WavPlayThreadEx, CWinThread)
ON_THREAD_MESSAGE(WavPlayThreadEx::kMessageStart, &WavPlayThreadEx::OnStart)
END_MESSAGE_MAP()

WavPlayThreadEx::WavPlayThreadEx() {
    GetCommonTrace().Output(TRACE_CTORDTOR, L"WavPlayThreadEx::WavPlayThreadEx() (ctor)\n");
    startVolume = getwavevolume();
    m_bAutoDelete = FALSE;
    CreateThread();
}

WavPlayThreadEx::~WavPlayThreadEx() {
    GetCommonTrace().Output(TRACE_CTORDTOR, L"WavPlayThreadEx::~WavPlayThreadEx() (dtor)\n");
    exit();
}

int WavPlayThreadEx::getstate() {
    CSingleLock guard(&stateLock, TRUE);
    return state;
}

void WavPlayThreadEx::setstate(int value) {
    CSingleLock guard(&stateLock, TRUE);
    state = value;
}

void WavPlayThreadEx::start(CString newFile, int newDelay) {
    {
        CSingleLock guard(&stateLock, TRUE);
        if (state != STATE_STOPPED)
            return; // a ring already runs
        state = STATE_STARTING;
    }
    if (increaseSteps <= 0 || startVolume < 0)
        increment = 0;
    else if (increaseSteps == 1)
        increment = kMaxVolume - startVolume;
    else
        increment = static_cast<int>(
            std::ceil(static_cast<double>(kMaxVolume - startVolume) / (increaseSteps - 1)));
    file = std::move(newFile);
    delay = newDelay;
    PostThreadMessage(kMessageStart, 0, 0);
    GetCommonTrace().Output(TRACE_INFO, L"Start PlaySound. \n");
}

void WavPlayThreadEx::stop() {
    {
        CSingleLock guard(&stateLock, TRUE);
        if (state == STATE_STOPPED)
            return;
        // Stopped before the cut, and the cut under the lock: the ring loop starts a play only
        // under this lock while ringing, so no new play can slip in after the cut.
        state = STATE_STOPPED;
        PlaySound(nullptr, nullptr, 0);
    }
    GetCommonTrace().Output(TRACE_INFO, L"Stop PlaySound. \n");
}

void WavPlayThreadEx::exit() {
    stop();
    EndThread(*this);
}

void WavPlayThreadEx::setvolume(int volume) {
    startVolume = volume;
    if (getstate() != STATE_STOPPED && volume >= 0)
        setwavevolume(volume);
}

void WavPlayThreadEx::setincreasesteps(int steps) {
    increaseSteps = steps;
}

void WavPlayThreadEx::setfilename(CString newFile) {
    // The ring loop reads the file under this lock when it starts a play.
    CSingleLock guard(&stateLock, TRUE);
    file = std::move(newFile);
}

BOOL WavPlayThreadEx::InitInstance() {
    TraceThread(L"+WavPlayThreadEx");
    return TRUE;
}

int WavPlayThreadEx::ExitInstance() {
    if (savedVolume >= 0)
        setwavevolume(savedVolume);
    savedVolume = -1;
    TraceThread(L"-WavPlayThreadEx");
    return CWinThread::ExitInstance();
}

void WavPlayThreadEx::OnStart(WPARAM, LPARAM) {
    {
        CSingleLock guard(&stateLock, TRUE);
        if (state != STATE_STARTING)
            return; // a stop came first
        state = STATE_RINGING;
    }
    savedVolume = getwavevolume();
    int volume = startVolume;
    for (;;) {
        if (volume >= 0)
            setwavevolume(volume);
        {
            // The play starts under the state lock, so a stop either comes before it (and the
            // ring ends here) or cuts it.
            CSingleLock guard(&stateLock, TRUE);
            if (state != STATE_RINGING)
                break;
            PlayFile(file, SND_ASYNC);
        }
        platform::sound::WaitUntilQuiet();
        if (getstate() != STATE_RINGING)
            break;
        if (delay < 0) {
            setstate(STATE_STOPPED);
            Sleep(kSinglePlayPause);
            break;
        }
        Sleep(static_cast<DWORD>(delay));
        if (getstate() != STATE_RINGING)
            break;
        if (volume >= 0)
            volume = std::min(volume + increment, kMaxVolume);
    }
    if (savedVolume >= 0)
        setwavevolume(savedVolume);
    savedVolume = -1;
}
