/*
 * Runs one phone-book read on a worker thread and lets another thread stop it at any point. Start
 * posts a message that brings OnStart into the thread's loop; it opens an extractor for each
 * configured memory, reads them in turn into a locked buffer and posts success or failure to the
 * owner's window. Exit sets a flag and an event that cuts pauses short, waits for OnStart to
 * finish, and only then frees the extractors. The lock orders the exit request against the start
 * and the posting of the result, and GetData hands over the buffer.
 */
#include "plugins/addressbook/SimReaderThread.h"

#include "plugins/addressbook/AddressBookSupport.h"
#include "plugins/addressbook/SimData.h"

#include "framework/Timer.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GSMSession.h"
#include "gsm/SessionManager.h"

#include "platform/base/DebugOutput.h"
#include "platform/base/Format.h"
#include "platform/base/Time.h"
#include "platform/base/Waitable.h"
#include "platform/win/Message.h"
#include "platform/win/Sync.h"

#include <algorithm>

IMPLEMENT_DYNCREATE(CSimReaderThread, CWinThread)

BEGIN_MESSAGE_MAP(CSimReaderThread, CWinThread)
ON_THREAD_MESSAGE(CSimReaderThread::kStartMessage, &CSimReaderThread::OnStart)
END_MESSAGE_MAP()

using namestow::SimTrace;

namespace {

constexpr DWORD kConnectingPollMs = 1000;
constexpr DWORD kDeviceWaitMs = 1000;
constexpr int kEmptyCommandTimeoutMs = 3000;
constexpr DWORD kDeviceTypeWaitingForStack = 15;

void Release(CExtractorContactArray& entries) {
    for (int i = 0; i < entries.GetSize(); ++i)
        delete entries[i];
    entries.RemoveAll();
}

} // namespace

CSimReaderThread::CSimReaderThread() {
    // The thread object must outlive its thread: CSimData waits on the handle and deletes it
    // afterwards.
    m_bAutoDelete = FALSE;
    // Starts out set, so Exit does not hang when OnStart has never run.
    doneEvent = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    exitEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    SimTrace().Output(TRACE_CTORDTOR, L"CSimReaderThread::CSimReaderThread() (ctor)\n");
}

CSimReaderThread::~CSimReaderThread() {
    DeleteExtractors();
    Release(buffer);
    CloseHandle(doneEvent);
    CloseHandle(exitEvent);
    SimTrace().Output(TRACE_CTORDTOR, L"CSimReaderThread::~CSimReaderThread() (dtor)\n");
}

BOOL CSimReaderThread::InitInstance() {
    SimTrace().Output(TRACE_INFO, L"CSimReaderThread thread id: %X\n", m_nThreadID);
    SetThreadPriority(THREAD_PRIORITY_BELOW_NORMAL);
    return TRUE;
}

int CSimReaderThread::ExitInstance() {
    SimTrace().Output(TRACE_INFO, L"CSimReaderThread, exit thread id: %X\n", m_nThreadID);
    return CWinThread::ExitInstance();
}

void CSimReaderThread::Start() {
    SimTrace().Output(TRACE_INFO, L"CSimReaderThread::Start()\n");
    PostThreadMessage(kStartMessage, 0, 0);
}

void CSimReaderThread::Exit() {
    SimTrace().Output(TRACE_INFO, L"CSimReaderThread::Exit()\n");
    {
        // Under the lock, so OnStart either sees the request or has already cleared doneEvent
        // and is waited for.
        std::scoped_lock guard(lock);
        exitRequested = true;
    }
    // Cuts short a pause OnStart may be in; the flag set above is what it then checks.
    SetEvent(exitEvent);
    SimTrace().Output(TRACE_INFO, L"CSimReaderThread::Exit, before m_doneevent\n");
    namestow::WaitHandlingSent(doneEvent);
    SimTrace().Output(TRACE_INFO, L"CSimReaderThread::Exit, after m_doneevent\n");
    // OnStart has finished by now, so the extractors can be freed from this thread without a lock.
    DeleteExtractors();
    {
        std::scoped_lock guard(lock);
        // Entries nobody fetched with GetData are still owned here.
        Release(buffer);
    }
    // Ends the message loop, and with it the thread whose handle the caller waits on.
    PostThreadMessage(WM_QUIT, 0, 0);
}

bool CSimReaderThread::IsDone() {
    std::scoped_lock guard(lock);
    return done;
}

void CSimReaderThread::GetData(CExtractorContactArray& array) {
    std::scoped_lock guard(lock);
    array.Append(buffer);
    // The pointers moved to the caller's array, so they are dropped here without being deleted.
    buffer.RemoveAll();
}

CGSMSession* CSimReaderThread::Session() {
    // Looked up anew at each use, so that the reading loops notice when the session has gone or
    // changed during a pause.
    CSessionManager* manager = CSessionManager::GetManager();
    CSessionBase* session = manager != nullptr ? manager->GetSession(0) : nullptr;
    if (session == nullptr || !session->isnclassderivedfrom(L"CGSMSession"))
        return nullptr;
    return static_cast<CGSMSession*>(session);
}

bool CSimReaderThread::Pause(DWORD milliseconds) {
    // The event resets itself after waking one wait, so it cannot report an exit twice; the flag,
    // tested before and after the sleep, is what decides.
    if (ExitRequested())
        return false;
    WaitForSingleObject(exitEvent, milliseconds);
    return !ExitRequested();
}

LRESULT CSimReaderThread::OnStart(WPARAM, LPARAM) {
    {
        std::scoped_lock guard(lock);
        if (exitRequested) {
            // Exit came first and is no longer waiting: start nothing that holds the device.
            done = true;
            return 0;
        }
        // Done under the same lock as the test above: an Exit that comes later finds the event
        // clear and waits for the end of this method.
        ResetEvent(doneEvent);
    }
    bool posted = false;
    if (gsmpref != nullptr && gsmpref->m_dwDeviceType == kDeviceTypeWaitingForStack &&
        !ExitRequested())
        WaitForSingleObject(exitEvent, deviceTypeWaitMs.load());
    if (!ExitRequested()) {
        // Reading starts only if at least one memory could be opened.
        const bool ok = InitExtractors() && ReRead();
        std::scoped_lock guard(lock);
        // Must be set before the result is posted, since CSimData ignores a result whose reader is
        // not done. Testing the exit flag under the same lock keeps a result from being posted
        // once Exit has made its request.
        done = true;
        if (!exitRequested)
            posted =
                ::PostMessage(ownerWindow, WM_COMMAND, ok ? kReadDone : kReadFailed, generation);
    }
    {
        std::scoped_lock guard(lock);
        // Covers the path where an exit request skipped the reading altogether.
        done = true;
    }
    (void)posted;
    // The last step, because Exit may free the extractors as soon as it wakes.
    SetEvent(doneEvent);
    return 0;
}

bool CSimReaderThread::InitExtractors() {
    if (gsmpref == nullptr) {
        SimTrace().Output(TRACE_ERROR,
                          L"CSimReaderThread::InitExtractors. Can't find preference object.\n");
        return false;
    }
    if (Session() == nullptr)
        return false;
    Ptr<CGSMDevice> device;
    // Waits without a time limit; only a device, the loss of the session or an exit request ends
    // the loop.
    while (true) {
        CGSMSession* session = Session();
        if (session == nullptr)
            return false;
        device = session->GetDevicePtr();
        if (!device.isnull())
            break;
        if (ExitRequested())
            return false;
        SimTrace().Output(TRACE_INFO, L"CSimReaderThread::device not ready. Sleeping a while\n");
        if (!Pause(kDeviceWaitMs))
            return false;
    }
    // An empty memory name means that memory is not to be read, and its extractor stays null.
    if (!gsmpref->m_strSimMemory.IsEmpty()) {
        auto* extractor = new CSIMExtractor(MEMORYTYPE_SIM);
        extractor->SetDevice(device);
        simExtractor = extractor;
    }
    if (!gsmpref->m_strPhoneMemory.IsEmpty()) {
        auto* extractor = new CSIMExtractor(MEMORYTYPE_PHONE);
        extractor->SetDevice(device);
        phoneExtractor = extractor;
    }
    // Drops the local reference, so the ones this thread still holds are those in the extractors,
    // which CloseDevice can give up.
    device = Ptr<CGSMDevice>();

    // An extractor whose memory cannot be opened is dropped, so the other memory is still read;
    // the read fails only when neither can be.
    bool any = false;
    // Takes the member pointer by reference so that a failed extractor can be set to null, which
    // ReadFromExtractor later treats as nothing to read.
    auto prepare = [this, &any](CNumberExtractor*& extractor, const wchar_t* skipped) {
        if (extractor == nullptr) {
            SimTrace().Output(TRACE_INFO, skipped);
            return;
        }
        extractor->DisableErrorMessages();
        const bool ok = Init(extractor) && InitSize(extractor);
        extractor->EnableErrorMessages();
        if (ok) {
            any = true;
            return;
        }
        extractor->Uninit();
        if (auto* sim = dynamic_cast<CSIMExtractor*>(extractor))
            sim->SetDevice(Ptr<CGSMDevice>());
        delete extractor;
        extractor = nullptr;
    };
    prepare(simExtractor, L"Skip reading sim memory\n");
    prepare(phoneExtractor, L"Skip reading phone memory\n");
    return any;
}

bool CSimReaderThread::Init(CNumberExtractor* extractor) {
    return Attempt(extractor, &CNumberExtractor::Init);
}

bool CSimReaderThread::InitSize(CNumberExtractor* extractor) {
    return Attempt(extractor, &CNumberExtractor::InitSize);
}

bool CSimReaderThread::Attempt(CNumberExtractor* extractor, bool (CNumberExtractor::*step)()) {
    // Waiting for a connecting session does not use up an attempt. A step that keeps failing is
    // tried five times with four pauses of 5 seconds between, about 20 seconds of pauses in all;
    // no pause follows the last try.
    for (int attempt = 0; attempt < kInitAttempts; ++attempt) {
        while (true) {
            CGSMSession* session = Session();
            if (session == nullptr)
                return false;
            if (!session->IsConnecting())
                break;
            if (!Pause(kConnectingPollMs))
                return false;
        }
        if (ExitRequested())
            return false;
        if ((extractor->*step)())
            return true;
        if (attempt + 1 < kInitAttempts && !Pause(kInitPauseMs))
            return false;
    }
    return false;
}

bool CSimReaderThread::ReRead() {
    SimTrace().Output(TRACE_INFO, L"starting to read sim addresses\n");
    {
        std::scoped_lock guard(lock);
        Release(buffer);
    }
    // Both reads run before the results are combined, so a failure in the first memory does not
    // keep the second from being read.
    const bool sim = ReadFromExtractor(simExtractor, simSize);
    const bool phone = ReadFromExtractor(phoneExtractor, phoneSize);
    return sim && phone;
}

bool CSimReaderThread::ReadFromExtractor(CNumberExtractor* extractor, int& size) {
    // A memory that is absent or not ready counts as success with size 0, so it does not turn the
    // other memory's result into a failure.
    if (extractor == nullptr || !extractor->IsOk()) {
        size = 0;
        return true;
    }
    extractor->DisableErrorMessages();
    size = extractor->GetMemorySize();
    bool ok = true;
    if (size > 0) {
        CGSMSession* session = Session();
        const bool offline =
            session != nullptr && CString(session->getnclassname()) == L"CGSMOffSession";
        int first = 0;
        // Indexes are inclusive. An offline session is read in one range; otherwise a size of 25
        // gives 0 to 9, 10 to 19 and 20 to 24.
        int last = offline ? size - 1 : std::min(kChunkSize, size) - 1;
        int failures = 0;
        while (true) {
            if (ExitRequested()) {
                // Leaves the loop instead of returning, so that error messages are enabled again
                // at the end.
                ok = false;
                break;
            }
            OutputDebugStringW(
                platform::Format(
                    L"------==========   reading index %d to %d ===========--------\r\n", first,
                    last)
                    .c_str());
            session = Session();
            if (session == nullptr) {
                ok = false;
                break;
            }
            bool complete = false;
            // While the session is connecting the round is neither progress nor a failure: the
            // same range is tried again after the pause.
            if (!session->IsConnecting()) {
                CExtractorContactArray chunk;
                Timer timer;
                const bool read = extractor->GetRange(first, last, chunk);
                SimTrace().Output(TRACE_TIME, L"CSimExtractor::GetRange(): %d ms\n",
                                  static_cast<int>(timer.gettime()));
                if (read) {
                    std::scoped_lock guard(lock);
                    // Each finished chunk goes to the shared buffer at once, so the earlier chunks
                    // remain available if a later one fails.
                    buffer.Append(chunk);
                    // Only failures in a row count towards the limit.
                    failures = 0;
                    if (last >= size - 1) {
                        complete = true;
                    } else {
                        first += kChunkSize;
                        // Clipped to the last index: with size 25 and first at 20, min(30, 25) - 1
                        // gives 24, and the next successful read completes the loop.
                        last = std::min(first + kChunkSize, size) - 1;
                    }
                } else {
                    // A failed range may have delivered some entries; they are freed because the
                    // whole range is read again and would otherwise appear twice.
                    Release(chunk);
                    Ptr<CGSMDevice> device = session->GetDevicePtr();
                    if (!device.isnull())
                        device->execute_set(CString(), kEmptyCommandTimeoutMs);
                    ++failures;
                }
            }
            if (complete)
                break;
            // The third failure in a row gives up without another pause; an exit request during
            // the pause also makes the read fail.
            if (failures >= kChunkAttempts || !Pause(kChunkPauseMs)) {
                ok = false;
                break;
            }
        }
    }
    extractor->EnableErrorMessages();
    return ok;
}

void CSimReaderThread::CloseDevice() {
    if (auto* sim = dynamic_cast<CSIMExtractor*>(simExtractor))
        sim->SetDevice(Ptr<CGSMDevice>());
    if (auto* phone = dynamic_cast<CSIMExtractor*>(phoneExtractor))
        phone->SetDevice(Ptr<CGSMDevice>());
}

void CSimReaderThread::DeleteExtractors() {
    // Runs from both Exit and the destructor; the flag makes the second call do nothing.
    if (extractorsReleased)
        return;
    extractorsReleased = true;
    if (simExtractor != nullptr)
        simExtractor->Uninit();
    if (phoneExtractor != nullptr)
        phoneExtractor->Uninit();
    // The device references are given up after Uninit and before the extractors are deleted.
    CloseDevice();
    delete simExtractor;
    delete phoneExtractor;
    simExtractor = nullptr;
    phoneExtractor = nullptr;
}
