#pragma once

// The trace sink of the stand-alone programs: every trace line of the program goes to a text
// file in "\My Documents\", created (or emptied) on the first line of a run.

#include "framework/FileLog.h"
#include "framework/Timer.h"
#include "framework/Trace.h"
#include "platform/base/String.h"

// The program's shared millisecond stopwatch, restarted by each new sink.
Timer& GetProgramTimer();

class CTraceFileSink : public CTraceSink {
public:
    // The file is "\My Documents\" + fileName; an empty name gives `defaultName`.
    explicit CTraceFileSink(const CString& fileName,
                            const CString& defaultName = L"TallyrootDebug.txt");

    void SetTimeStamp(bool on) { m_bTimeStamp = on; }
    // A program without a window (the port switch program) shows no box on the first line.
    void SetFirstLineBox(bool on) { m_bFirstLineBox = on; }
    // A file another program writes too is kept, not emptied, on the first line.
    void SetKeepFile(bool on) { m_bKeepFile = on; }
    CString GetPath() const { return m_strPath; }

    void Write(CPartTrace* part, const CString& typeText, const CString& message) override;
    // Type 128: the message in an OK box; nothing goes to the file.
    void WriteCritical(CPartTrace* part, const CString& message) override;

private:
    FileLog m_log;
    CString m_strPath;
    bool m_bOpenFailed = false;
    bool m_bTimeStamp = false;
    bool m_bFirstLineBox = true;
    bool m_bKeepFile = false;
};
