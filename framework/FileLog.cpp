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
// A line end not come after this many characters: what there is goes to the file.
constexpr std::size_t kLongestUnfinished = 4096;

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
        if (stream != nullptr && !unfinished.empty())
            Append(stream.get(), platform::ToUtf8(unfinished));
        unfinished.clear();
        released = std::move(stream);
    }
    // The stream closes here when no copy holds it any more.
}

bool FileLog::isopen() const {
    std::scoped_lock guard(lock);
    return stream != nullptr;
}

void FileLog::Put(const std::wstring& text) {
    std::scoped_lock guard(lock);
    if (stream == nullptr)
        return;
    // Only whole lines reach the file: a line written in pieces (a trace without its line end,
    // then the rest) waits for its end, so another program's line never lands inside it.
    unfinished += text;
    std::size_t end = unfinished.rfind(L'\n');
    if (end == std::wstring::npos) {
        if (unfinished.size() < kLongestUnfinished)
            return;
        end = unfinished.size() - 1;
    }
    Append(stream.get(), platform::ToUtf8(std::wstring_view(unfinished).substr(0, end + 1)));
    unfinished.erase(0, end + 1);
}

void FileLog::Append(FILE* file, const std::string& bytes) {
    // One write() on the append-mode descriptor: another program appending to the same file
    // then never lands between the pieces. A wide stream would hand the bytes to the system in
    // small pieces, and those interleave with the other writer's.
    const int descriptor = fileno(file);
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
