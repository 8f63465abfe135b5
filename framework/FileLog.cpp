#include "framework/FileLog.h"

#include "platform/base/FileApi.h"
#include "platform/base/Format.h"
#include "platform/base/TextCodec.h"
#include "platform/base/Time.h"

#include <cerrno>
#include <cwchar>
#include <unistd.h>

namespace {

constexpr int kDateTimeLength = 80;

} // namespace

FileLog::FileLog(const CString& path) {
    open(path);
}

FileLog::FileLog(const FileLog& other) : stream(other.SharedStream()) {}

FileLog& FileLog::operator=(const FileLog& other) {
    if (this != &other) {
        std::shared_ptr<FILE> shared = other.SharedStream();
        std::scoped_lock guard(lock);
        stream = std::move(shared);
    }
    return *this;
}

FileLog::~FileLog() {
    close();
}

std::shared_ptr<FILE> FileLog::SharedStream() const {
    std::scoped_lock guard(lock);
    return stream;
}

bool FileLog::open(const CString& path, bool keep) {
    if (!keep) {
        FILE* emptied = _wfopen(path, L"wct");
        if (emptied == nullptr)
            return false;
        std::fclose(emptied);
    }
    FILE* file = _wfopen(path, L"act");
    if (file == nullptr)
        return false;
    {
        std::scoped_lock guard(lock);
        stream = std::shared_ptr<FILE>(file, [](FILE* f) { std::fclose(f); });
    }
    writeline(L"Log created " + getcurrenttime());
    return true;
}

void FileLog::close() {
    std::shared_ptr<FILE> released;
    {
        std::scoped_lock guard(lock);
        released = std::move(stream);
    }
    // The stream closes here when no copy holds it any more.
}

bool FileLog::isopen() const {
    std::scoped_lock guard(lock);
    return stream != nullptr;
}

void FileLog::Put(const std::wstring& text) {
    // A copy of the stream is held for the write, so a close on another thread cannot pull it
    // away halfway.
    std::shared_ptr<FILE> file = SharedStream();
    if (file == nullptr)
        return;
    // One write() per line on the append-mode descriptor: another program appending to the same
    // file then never lands between the pieces of a line. A wide stream would hand the bytes to
    // the system in small pieces, and those interleave with the other writer's.
    const std::string bytes = platform::ToUtf8(text);
    const int descriptor = fileno(file.get());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a full disk loses the line, not the program
        done += static_cast<std::size_t>(n);
    }
}

void FileLog::writeline(const CString& text) {
    Put(platform::FormatChecked(L"%s\n", text));
}

void FileLog::write(const CString& text) {
    Put(platform::FormatChecked(L"%s", text));
}

bool FileLog::exists(const CString& path) {
    FILE* file = _wfopen(path, L"r");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

bool FileLog::remove(const CString& path) {
    return _wremove(path) == 0;
}

CString FileLog::getcurrenttime() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t date[kDateTimeLength] = {};
    wchar_t time[kDateTimeLength] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, kDateTimeLength);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &now, nullptr, time, kDateTimeLength);
    return CString(date) + L" " + time;
}
