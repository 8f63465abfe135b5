/*
 * Copies the eight calendar fields between SYSTEMTIME and the record form unchanged, without range
 * checks or time zone conversion.
 */
#include "common/MuxControl.h"

namespace mux {

RecordTime ToRecordTime(const SYSTEMTIME& time) {
    // Positional, so the order must stay that of RecordTime: dayOfWeek before day.
    return {time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
            time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
}

SYSTEMTIME FromRecordTime(const RecordTime& time) {
    SYSTEMTIME out{};
    out.wYear = time.year;
    out.wMonth = time.month;
    out.wDayOfWeek = time.dayOfWeek;
    out.wDay = time.day;
    out.wHour = time.hour;
    out.wMinute = time.minute;
    out.wSecond = time.second;
    out.wMilliseconds = time.milliseconds;
    return out;
}

} // namespace mux
