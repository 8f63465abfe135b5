/*
 * Keeps the entry list on the window's own thread and lets a reader thread fill it only through
 * posted results. StartCollecting creates a numbered reader and a one-second timer that posts
 * progress to the listeners; the reader's posted command then arrives in OnCommand, which takes
 * the entries over, stops the reader and announces the end. The list is loaded when the window is
 * created and saved in the destructor.
 */
#include "plugins/addressbook/SimData.h"

#include "plugins/addressbook/AddressBookSupport.h"
#include "plugins/addressbook/SimCacheFile.h"
#include "plugins/addressbook/SimReaderThread.h"

#include "platform/base/Waitable.h"
#include "platform/win/Message.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CSimData, CWnd)
ON_WM_CREATE()
ON_WM_TIMER()
END_MESSAGE_MAP()

using namestow::SimTrace;

CSimData* CSimData::m_pSimData = nullptr;

CSimData::CSimData(const CString& path) : path(path) {
    m_pSimData = this;
}

CSimData::~CSimData() {
    // Saving comes first because RemoveAll empties the list, and the reader is stopped before
    // RemoveAll because that refuses to work while one is busy.
    if (!path.IsEmpty())
        namestow::SaveSimCacheFile(path, entries);
    StopCollecting();
    RemoveAll();
    if (m_hWnd)
        DestroyWindow();
    if (m_pSimData == this)
        m_pSimData = nullptr;
}

CSimData* CSimData::GetSimData() {
    return m_pSimData;
}

BOOL CSimData::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style &= ~WS_VISIBLE;
    return CWnd::PreCreateWindow(cs);
}

int CSimData::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    // A damaged file leaves the list empty but does not fail the window's creation.
    if (!path.IsEmpty() && !namestow::LoadSimCacheFile(path, entries))
        SimTrace().Output(TRACE_WARNING, L"CSimData: damaged cache %s ignored\n", path);
    return 0;
}

bool CSimData::StartCollecting() {
    // A finished reader still blocks a new start until its result has been handled or
    // StopCollecting has removed it.
    if (reader != nullptr)
        return false;
    auto* thread = new CSimReaderThread;
    thread->owner = this;
    thread->ownerWindow = m_hWnd;
    // A fresh number for each start lets OnCommand tell this reader's result from one still queued
    // by an earlier reader.
    thread->generation = ++readerGeneration;
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        return false;
    }
    reader = thread;
    reader->ResumeThread();
    SetTimer(kCollectTimer, 1000, nullptr);
    reader->Start();
    return true;
}

void CSimData::StopCollecting() {
    if (reader != nullptr) {
        // Exit returns once the reading work has stopped, but the thread itself still has to leave
        // its message loop; the object may be deleted only after its handle is signalled.
        reader->Exit();
        namestow::WaitHandlingSent(reader->m_hThread);
        SimTrace().Output(TRACE_INFO, L"SIM reader thread are gone...\n");
        delete reader;
        reader = nullptr;
    }
    if (m_hWnd)
        KillTimer(kCollectTimer);
}

bool CSimData::IsCollecting() {
    return reader != nullptr && !reader->IsDone();
}

void CSimData::SortData(bool ascending, bool byName) {
    namestow::SortSimEntries(entries, ascending, byName);
}

bool CSimData::RemoveAll() {
    // Frees nothing during a read; a reader that is done but not yet collected does not block it.
    if (IsCollecting())
        return false;
    namestow::DeleteSimEntries(entries);
    namestow::DeleteSimEntries(buffer);
    return true;
}

void CSimData::RegisterForEvents(CWnd* window) {
    // Null and repeated windows are ignored, so a window gets each event once. The pointers are
    // not owned and are dereferenced when posting, so a window must unregister before it is
    // destroyed.
    if (window != nullptr &&
        std::find(listeners.begin(), listeners.end(), window) == listeners.end())
        listeners.push_back(window);
}

void CSimData::Unregister(CWnd* window) {
    listeners.erase(std::remove(listeners.begin(), listeners.end(), window), listeners.end());
}

long CSimData::GetSize() const {
    return entries.GetSize();
}

CExtractorContact* CSimData::GetContact(long i) const {
    // The array keeps ownership; the pointer dies when a new result replaces the entries.
    return i >= 0 && i < entries.GetSize() ? entries[static_cast<int>(i)] : nullptr;
}

void CSimData::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kCollectTimer)
        PostToListeners(kCollecting);
}

void CSimData::PostToListeners(UINT message) {
    for (CWnd* listener : listeners)
        if (listener->m_hWnd)
            ::PostMessage(listener->m_hWnd, message, 0, 0);
}

void CSimData::CopyBuffer() {
    if (reader != nullptr)
        reader->GetData(buffer);
    entries.Append(buffer);
    // The entries now belong to the main list, so the buffer drops its pointers without deleting
    // them.
    buffer.RemoveAll();
}

BOOL CSimData::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (id != CSimReaderThread::kReadDone && id != CSimReaderThread::kReadFailed)
        return CWnd::OnCommand(wParam, lParam);
    // A result of a reader that was stopped (or already handled) is stale: the reader and its
    // entries are gone, and the cache must stay as it is.
    if (reader == nullptr || lParam != reader->generation || !reader->IsDone())
        return TRUE;
    if (id == CSimReaderThread::kReadDone) {
        // Old entries are replaced only after a full read. The copy must precede StopCollecting,
        // which frees whatever the reader still holds.
        namestow::DeleteSimEntries(entries);
        CopyBuffer();
        StopCollecting();
        SortData(true, true);
        SimTrace().Output(TRACE_INFO, L"CSimWnd: Done reading contacts from SIM\n");
    } else {
        // After a failure a partial result is better than nothing, but it never replaces entries
        // already present; those stay and the partial ones are freed with the reader.
        if (entries.GetSize() == 0) {
            CopyBuffer();
            SortData(true, true);
        }
        StopCollecting();
        SimTrace().Output(TRACE_INFO, L"CSimWnd: Failed reading contacts from SIM\n");
    }
    // Posted after the reader is gone, so a listener may start a new collection in reply.
    PostToListeners(kCollected);
    return TRUE;
}
