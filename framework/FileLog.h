#pragma once

// The text file a trace sink writes to. Copies share the stream; it is closed once, when the
// last holder closes it.

#include "platform/base/String.h"

#include <cstdio>
#include <memory>
#include <mutex>

class FileLog {
public:
    FileLog() = default;
    explicit FileLog(const CString& path);
    FileLog(const FileLog& other);
    FileLog& operator=(const FileLog& other);
    virtual ~FileLog();

    // Empties the file first unless `keep`; either way lines are appended, so another program
    // writing the same file never has its lines written over.
    bool open(const CString& path, bool keep = false);
    void close();
    bool isopen() const;
    // Both reach the file at once, each as one append, so lines of two programs writing the
    // same file never mix; on a closed log they do nothing.
    void writeline(const CString& text);
    void write(const CString& text);

    bool exists(const CString& path);
    bool remove(const CString& path);
    CString getcurrenttime();

private:
    std::shared_ptr<FILE> SharedStream() const;
    void Put(const std::wstring& text);

    mutable std::mutex lock; // guards stream (the pointer; the FILE locks itself)
    std::shared_ptr<FILE> stream;
};
