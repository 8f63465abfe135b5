/*
 * Keeps hourly traffic counts in a file of fixed 16-byte records and does the local calendar
 * arithmetic that sorts record times into hours, days and billing periods. Each change opens the
 * file anew, drops a partial record at its end, and then rewrites the last record or appends one.
 * A writer shares the file for reading only, which keeps a second writer out while readers, who
 * tolerate a writer, can still open it. Records hold seconds since 1970, so the hour or day they
 * fall in depends on the time zone in force when they are examined.
 */
#include "common/TrafficRecord.h"

#include "platform/base/FileApi.h"
#include "platform/base/Registry.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>

static_assert(std::endian::native == std::endian::little,
              "records are copied as they lie in the file");

namespace traffic {
namespace {

// Owns the handle and closes it on every return path. Copying is barred because two owners would
// close the same handle twice.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    ~FileHandle() {
        if (IsOpen())
            CloseHandle(m_handle);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

std::uint64_t FileLength(HANDLE file) {
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    // 0xFFFFFFFF is also a valid low half of a large file's length, so the last error has to
    // confirm the failure.
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS)
        return 0;
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

bool Seek(HANDLE file, std::uint64_t offset) {
    LONG high = static_cast<LONG>(offset >> 32);
    // Cleared first so that an older error is not taken for a failed seek when the new position's
    // low half happens to be 0xFFFFFFFF.
    SetLastError(ERROR_SUCCESS);
    const DWORD low =
        SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

// A short read counts as failure, but may already have changed part of the record.
bool ReadAt(HANDLE file, std::uint64_t offset, TrafficRecord& record) {
    DWORD read = 0;
    return Seek(file, offset) && ReadFile(file, &record, kRecordSize, &read, nullptr) &&
           read == kRecordSize;
}

bool WriteAt(HANDLE file, std::uint64_t offset, const TrafficRecord& record) {
    DWORD written = 0;
    return Seek(file, offset) && WriteFile(file, &record, kRecordSize, &written, nullptr) &&
           written == kRecordSize;
}

// A torn append leaves a fragment at the end; everything written after it would be read
// misaligned, so the fragment is cut off first. Answers the whole records' length.
std::uint64_t CutFragment(HANDLE file) {
    const std::uint64_t length = FileLength(file);
    // A length of 50 gives 50 - 2 = 48, three whole records.
    const std::uint64_t whole = length - length % kRecordSize;
    // SetEndOfFile cuts at the current position, hence the seek. Should the cut fail, a record
    // written at the returned offset still covers the fragment, which is at most 15 bytes long.
    if (whole != length && Seek(file, whole))
        SetEndOfFile(file);
    return whole;
}

std::uint32_t AddSaturating(std::uint32_t a, std::uint32_t b) {
    // Added in 64 bits so the carry survives: 0xFFFFFFF0 + 0x20 is held at 0xFFFFFFFF, where
    // 32-bit addition would wrap to 0x10.
    const std::uint64_t sum = static_cast<std::uint64_t>(a) + b;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace

LocalFields ToLocal(std::uint32_t time) {
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm fields{};
    // localtime_r, unlike localtime, need not pick up the time zone setting by itself.
    tzset();
    localtime_r(&seconds, &fields);
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
            fields.tm_hour,        fields.tm_min,     fields.tm_sec};
}

std::uint32_t FromLocal(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // Lets mktime decide whether daylight saving applies at that moment; 0 would put summer times
    // an hour off.
    fields.tm_isdst = -1;
    tzset();
    const std::time_t seconds = mktime(&fields);
    // Covers both a failed conversion, reported as -1, and moments before 1970, which a record
    // time cannot hold.
    if (seconds < 0)
        return 0;
    return static_cast<std::uint32_t>(
        std::min<std::int64_t>(seconds, std::numeric_limits<std::uint32_t>::max()));
}

bool SameDay(std::uint32_t first, std::uint32_t second) {
    const LocalFields a = ToLocal(first);
    const LocalFields b = ToLocal(second);
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

bool SameHour(std::uint32_t first, std::uint32_t second) {
    // The hour alone would also match other days. When clocks go back, both passes of the repeated
    // hour count as the same one.
    return SameDay(first, second) && ToLocal(first).hour == ToLocal(second).hour;
}

int DaysInMonth(int year, int month) {
    const std::chrono::year_month_day_last last{std::chrono::year{year} / month /
                                                std::chrono::last};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

int PeriodStartDay(int year, int month, int startDay) {
    // Start day 31 becomes 30 in April, and 0 becomes 1.
    return std::clamp(startDay, 1, DaysInMonth(year, month));
}

std::pair<int, int> BillingMonth(std::uint32_t time, int startDay) {
    const LocalFields fields = ToLocal(time);
    // With start day 31, 30 April belongs to April's period and 29 April to March's. With start
    // day 15, 10 January falls in December of the year before.
    if (fields.day >= PeriodStartDay(fields.year, fields.month, startDay))
        return {fields.year, fields.month};
    return fields.month == 1 ? std::pair{fields.year - 1, 12}
                             : std::pair{fields.year, fields.month - 1};
}

namespace {

// Dates are counted as whole calendar days without a clock time, so a day of 23 or 25 hours still
// counts as one.
std::chrono::sys_days DaysOf(const Date& date) {
    return std::chrono::year{date.year} / date.month / date.day;
}

} // namespace

Date AddDays(const Date& date, int days) {
    const std::chrono::year_month_day moved{DaysOf(date) + std::chrono::days{days}};
    return {static_cast<int>(moved.year()), static_cast<int>(static_cast<unsigned>(moved.month())),
            static_cast<int>(static_cast<unsigned>(moved.day()))};
}

int DaysBetween(const Date& first, const Date& last) {
    // The first day is not counted: 1 to 3 March gives 2. The result is negative when last is the
    // earlier date.
    return static_cast<int>((DaysOf(last) - DaysOf(first)).count());
}

Date DateOf(std::uint32_t time) {
    const LocalFields fields = ToLocal(time);
    return {fields.year, fields.month, fields.day};
}

std::uint32_t Now() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

CString RecordsFilePath() {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kStatisticsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return CString();
    wchar_t text[MAX_PATH + 1] = {};
    // The array is zeroed and one character longer than the size offered, so a value stored
    // without its terminator still ends properly. A longer value makes the query fail and the path
    // empty.
    DWORD size = MAX_PATH * 2; // UTF-16 bytes, leaving room for the terminator
    DWORD type = 0;
    const LONG result =
        RegQueryValueEx(key, L"AppName", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return CString();
    CString appName(text);
    if (appName.IsEmpty())
        return CString();
    // ReverseFind gives -1 when there is no backslash, so Left(0) leaves just the relative
    // ".\DataStore1.dat".
    return appName.Left(appName.ReverseFind(L'\\') + 1) + L".\\" + kRecordsFileName;
}

ReadResult ReadRecords(const CString& path, std::vector<TrafficRecord>& records) {
    // Earlier contents are gone even when the answer is Missing.
    records.clear();
    if (path.IsEmpty())
        return ReadResult::Missing;
    FileHandle file(CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen())
        return ReadResult::Missing;
    const std::uint64_t length = FileLength(file.Get());
    const std::uint64_t whole = length - length % kRecordSize;
    // The monitor appends: above the bound the newest records, the file's last, are read.
    const bool tooLarge = whole > kMaxRecordsFileBytes;
    // Both the whole length and the bound are multiples of 16, so reading starts on a record
    // boundary. The bound also keeps the byte count below within a DWORD.
    const std::uint64_t first = tooLarge ? whole - kMaxRecordsFileBytes : 0;
    const std::size_t count = static_cast<std::size_t>((whole - first) / kRecordSize);
    records.resize(count);
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(count * kRecordSize);
    if (count > 0 &&
        (!Seek(file.Get(), first) || !ReadFile(file.Get(), records.data(), wanted, &read, nullptr)))
        read = 0;
    // The monitor may be appending: keep what was read whole.
    records.resize(read / kRecordSize);
    return tooLarge ? ReadResult::TooLarge : ReadResult::Ok;
}

bool CTrafficRecordsFile::AddTraffic(std::uint32_t time, bool sessionEnd, std::uint32_t sent,
                                     std::uint32_t received, TrafficRecord* written) {
    if (m_strPath.IsEmpty())
        return false;
    FileHandle file(CreateFile(m_strPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen())
        return false;
    const std::uint64_t length = CutFragment(file.Get());
    TrafficRecord record;
    // The length test comes first, since subtracting a record from a shorter length would wrap.
    // Only the low byte of SessionEnd decides whether the record is open. Traffic at 10:50 joins
    // an open record begun at 10:05, while traffic at 11:00 starts a new one.
    if (length >= kRecordSize && ReadAt(file.Get(), length - kRecordSize, record) &&
        (record.SessionEnd & 0xFF) == 0 && SameHour(record.Time, time)) {
        // Time is left alone, so the record keeps the moment of its first write.
        record.Sent = AddSaturating(record.Sent, sent);
        record.Received = AddSaturating(record.Received, received);
        record.SessionEnd = sessionEnd ? 1 : 0;
        if (!WriteAt(file.Get(), length - kRecordSize, record))
            return false;
    } else {
        record = {time, sent, received, sessionEnd ? 1u : 0u};
        if (!WriteAt(file.Get(), length, record))
            return false;
    }
    // Filled only after a successful write; on failure the caller's record is untouched.
    if (written)
        *written = record;
    return true;
}

bool CTrafficRecordsFile::CloseLastRecord() {
    if (m_strPath.IsEmpty())
        return false;
    FileHandle file(CreateFile(m_strPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen())
        return false;
    const std::uint64_t length = CutFragment(file.Get());
    TrafficRecord record;
    // An empty file has no record to close and answers false, as a missing one does.
    if (length < kRecordSize || !ReadAt(file.Get(), length - kRecordSize, record))
        return false;
    // A record already ended counts as success and needs no write.
    if ((record.SessionEnd & 0xFF) != 0)
        return true;
    record.SessionEnd = 1;
    return WriteAt(file.Get(), length - kRecordSize, record);
}

} // namespace traffic
