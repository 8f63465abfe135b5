// What a phone tells about itself beyond calls and messages: GPRS attachment, battery and
// clock, as AT clients ask them for their network and status pages.

#include "tools/phonesim/CmeErrors.h"
#include "tools/phonesim/Phone.h"

#include <cstdio>
#include <ctime>

namespace phonesim {

namespace {

// The charge each Cbc read reports, so the answer is fixed at "+CBC: 0,80"; it has to stay within
// the 0-100 that the test form offers.
constexpr int kBatteryPercent = 80;

} // namespace

Phone::Result Phone::Cgatt(const Command& c) {
    if (c.kind == Kind::Test) {
        Info("+CGATT: (0,1)");
        return Ok();
    }
    if (c.kind == Kind::Read) {
        // In the AT standard 1 is registered at home and 5 is roaming; either one counts as
        // attached.
        const bool attached = m_gprsRegistration == 1 || m_gprsRegistration == 5;
        Info(std::string("+CGATT: ") + (attached ? "1" : "0"));
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    auto state = ParseInt(c.args);
    if (!state || *state < 0 || *state > 1)
        return Cme(kCmeNotAllowed);
    // Attaching changes nothing when the phone is already attached or Registered() is false, yet
    // the answer is still OK, so a client learns the real state from the read form.
    if (*state == 0)
        SetRegistration(0, true);
    else if (m_gprsRegistration != 1 && m_gprsRegistration != 5 && Registered())
        SetRegistration(1, true);
    return Ok();
}

Phone::Result Phone::Cbc(const Command& c) {
    if (c.kind == Kind::Test) {
        Info("+CBC: (0-3),(0-100)");
        return Ok();
    }
    if (c.kind != Kind::Exec)
        return Error();
    Info("+CBC: 0," + std::to_string(kBatteryPercent));
    return Ok();
}

Phone::Result Phone::Cclk(const Command& c) {
    if (c.kind == Kind::Test)
        return Ok();
    if (c.kind == Kind::Read) {
        // Only an offset from the host's clock is kept, so a clock that was set goes on running.
        // UTC is used here and in the set form, which keeps the host's time zone out of both.
        const std::time_t now = std::time(nullptr) + static_cast<std::time_t>(m_clockOffsetS);
        std::tm parts{};
        gmtime_r(&now, &parts);
        char text[40];
        std::snprintf(text, sizeof text, "+CCLK: \"%02d/%02d/%02d,%02d:%02d:%02d+00\"",
                      parts.tm_year % 100, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                      parts.tm_min, parts.tm_sec);
        Info(text);
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    // "yy/MM/dd,hh:mm:ss" with an optional zone, in quotes.
    auto text = Unquote(c.args);
    std::tm parts{};
    int zone = 0;
    // Six fields are enough because the zone may be missing. The month is checked as typed, 1 to
    // 12, before it is lowered below.
    if (!text ||
        std::sscanf(text->c_str(), "%2d/%2d/%2d,%2d:%2d:%2d%3d", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone) < 6 ||
        parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 ||
        parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 59)
        return Cme(kCmeNotAllowed);
    // struct tm counts years from 1900 and months from 0: "24/05/01" becomes year 124 and month 4.
    parts.tm_year += 100;
    parts.tm_mon -= 1;
    m_clockOffsetS = static_cast<long long>(timegm(&parts)) - std::time(nullptr);
    return Ok();
}

} // namespace phonesim
