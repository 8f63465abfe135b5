#pragma once

// The host's one trace sink: ordinary lines go to "\My Documents\kvdebug.txt", opened on the
// first line that passes a part's mask; critical lines are shown in a box.
//
// Both boxes ("Tracing to file." and "Critical Message") are posted to the user-interface
// thread and shown there: a line may come from a device thread that holds the phone's command
// lock, and a modal box raised on that thread would stop all phone traffic until dismissed.

#include "framework/FileLog.h"
#include "framework/Trace.h"

#include "platform/base/String.h"
#include "platform/base/Types.h"

#include <mutex>

class CTraceFileSink : public CTraceSink {
public:
    static constexpr const wchar_t* kFolder = L"\\My Documents\\";
    static constexpr const wchar_t* kFileName = L"kvdebug.txt";
    // The caption of the host's own boxes: four blanks.
    static constexpr const wchar_t* kBlankCaption = L"    ";

    // Made on the user-interface thread: the boxes are shown on the thread that made the sink.
    CTraceFileSink();
    ~CTraceFileSink() override;
    CTraceFileSink(const CTraceFileSink&) = delete;
    CTraceFileSink& operator=(const CTraceFileSink&) = delete;

    void Write(CPartTrace* part, const CString& typeText, const CString& message) override;
    void WriteCritical(CPartTrace* part, const CString& message) override;

    void SetTimeStamp(bool on) { m_bTimeStamp = on; }
    bool GetTimeStamp() const { return m_bTimeStamp; }
    CString GetFilename() const { return m_strFilename; }
    bool HasOpenFailed() const { return m_bOpenFailed; }

private:
    // Hands the box to the user-interface thread without waiting for it.
    void PostBox(const CString& text, UINT type, const CString& caption);

    FileLog m_log;
    CString m_strFilename;
    bool m_bOpenFailed = false;
    bool m_bTimeStamp = false;

    std::mutex m_lock; // guards the stopwatch reading and the write, so lines keep their order
    HWND m_hBoxWindow = nullptr;
    DWORD m_dwBoxThread = 0;
};
