// Card identification: the model (and, failing a known one, the maker) selects the device type
// and with it the dialect; some types need the fast line speed and other memory names. A phone
// whose model and maker are both unknown keeps type 0, the generic dialect.

#include "gsm/GSMDevice.h"

#include "framework/DeviceInfo.h"
#include "framework/Trace.h"
#include "gsm/GSMCorePref.h"
#include "gsm/GSMDeviceInternal.h"

#include <cwchar>

namespace {

// Asks the phone who it is and turns the answer into settings in the shared preferences.
// identifycard sends "+CGMM", matches the reply against a table of rows, and applies the matching
// row: line speed first, then type, GPRS flag and memory names. Only when no model row matches
// does it send "+CGMI" and try a shorter maker table. Both questions are finished before a row is
// applied, so a speed change affects later commands only. The device type doubles as the done
// mark: once it is nonzero, later calls ask nothing.
CPartTrace& Trace() {
    return gsm::detail::DeviceTrace();
}

// Limits the wait for each answer line, not for the whole answer; the echo has its own limit in
// m_echoTimeout.
constexpr int kIdentifyTimeout = 3000;
constexpr DWORD kFastBaudRate = 115200;

// Case-sensitive, and a match at position 0 counts too, hence the test against 0 rather than for a
// nonzero result.
bool Contains(const CString& text, const wchar_t* part) {
    return text.Find(part) >= 0;
}

// A text shorter than the wanted start compares unequal, so short answers need no length check
// first.
bool StartsWith(const CString& text, const wchar_t* start) {
    return text.Left(static_cast<int>(std::wcslen(start))) == start;
}

} // namespace

// ---- card identification ---------------------------------------------------------------------

void CGSMDevice::RaiseBaudRate(bool& raised) {
    // Set on every path, because apply uses it to decide the conditional settings. It reports a
    // changed speed: 9600 gives true, a port already at 115200 gives false and is left alone.
    raised = false;
    if (getbaudrate() == kFastBaudRate)
        return;
    setbaudrate(kFastBaudRate);
    raised = true;
}

bool CGSMDevice::identifycard() {
    if (m_pref == nullptr)
        return false;
    // A type already present is kept as it is, and the model text is not refreshed either.
    if (m_pref->m_dwDeviceType != 0)
        return true;
    CStringArray reply;
    // A refused command, a final error, a time-out or a bare "OK" all end here with the
    // preferences untouched, so a later call can try again.
    if (!execute_generic(reply, L"+CGMM", kIdentifyTimeout, L"OK") || reply.GetSize() == 0) {
        Trace().Output(TRACE_ERROR, L"Identification of GSM card failed\n");
        return false;
    }
    const CString model = reply[0];
    // The rows test the answer as it came (one model text starts with a blank); the kept text
    // is trimmed.
    m_pref->m_strModel = model;
    m_pref->m_strModel.Trim();

    // What a row does to a stored memory name. EmptyWhenRaised clears it only if this call changed
    // the line speed.
    enum Memory { Keep, Empty, EmptyWhenRaised };
    struct Row {
        DEVICETYPE type;
        // With false the speed stays as it is and raised stays false, so the "when raised" choices
        // have an effect only in rows that set this to true.
        bool fast;
        int gprs; // -1 keep, 0, 1, 2 = 1 when raised
        Memory phone;
        Memory sim;
    };
    // Example: "AGC 100" found at 9600 moves to 115200 and turns GPRS on; found at 115200 it keeps
    // the GPRS setting. Its phone memory name is cleared in both cases.
    const auto apply = [this](const Row& row) {
        bool raised = false;
        if (row.fast)
            RaiseBaudRate(raised);
        m_pref->m_dwDeviceType = row.type;
        if (row.gprs == 0 || row.gprs == 1)
            m_pref->m_bGPRS = row.gprs == 1;
        else if (row.gprs == 2 && raised)
            m_pref->m_bGPRS = true;
        if (row.phone == Empty || (row.phone == EmptyWhenRaised && raised))
            m_pref->m_strPhoneMemory.Empty();
        if (row.sim == Empty || (row.sim == EmptyWhenRaised && raised))
            m_pref->m_strSimMemory.Empty();
    };

    // The model rows, first match wins.
    const auto matchModel = [&]() -> const Row* {
        // The rows are static because matchModel returns a pointer to one, which is used after the
        // lambda has ended.
        static const Row firstFone{DEVICETYPE_FIRSTFONE, false, -1, Keep, Keep};
        static const Row cardPhone{DEVICETYPE_CARD_PHONE, true, -1, Keep, Keep};
        static const Row gprsCard{DEVICETYPE_WIRELESS_PACK, true, 1, Empty, Keep};
        static const Row pcCard{DEVICETYPE_GPRS_PC_CARD, true, 1, Empty, Keep};
        static const Row acxx{DEVICETYPE_ACXX, true, -1, Empty, Keep};
        static const Row agc{DEVICETYPE_AGC100, true, 2, Empty, Keep};
        static const Row eds{DEVICETYPE_EDS, true, 1, Empty, Keep};
        static const Row mc35{DEVICETYPE_MC35, true, -1, Empty, Keep};
        static const Row mc55{DEVICETYPE_MC55, false, -1, Empty, Keep};
        static const Row s55{DEVICETYPE_S55, true, 0, Empty, Keep};
        static const Row enabler{DEVICETYPE_ENABLER_G, true, 0, Empty, Keep};
        static const Row r320{DEVICETYPE_R320, true, -1, Keep, Keep};
        static const Row t68{DEVICETYPE_T68, true, 1, Keep, Keep};
        static const Row aab{DEVICETYPE_AAB, true, 1, Keep, Keep};
        static const Row nokia8210{DEVICETYPE_NOKIA_8210, true, -1, Keep, Keep};
        static const Row nokia6310{DEVICETYPE_NOKIA_6310, true, 1, Keep, Keep};
        static const Row nokia3650{DEVICETYPE_NOKIA_3650, true, 1, EmptyWhenRaised,
                                   EmptyWhenRaised};
        // Shares the type of the 3650 but leaves the GPRS setting alone; several rows reuse a type
        // this way and differ only in their side settings.
        static const Row nokia7650{DEVICETYPE_NOKIA_3650, true, -1, EmptyWhenRaised,
                                   EmptyWhenRaised};
        static const Row nokia6210{DEVICETYPE_NOKIA_8210, true, 1, Keep, Keep};
        static const Row lSeries{DEVICETYPE_L_SERIES, false, 0, Empty, Keep};
        static const Row multiband{DEVICETYPE_MULTIBAND, false, -1, Keep, Keep};
        static const Row multibandSymbol{DEVICETYPE_MULTIBAND_SYMBOL, false, -1, Keep, Keep};
        static const Row mo190{DEVICETYPE_MO190, true, 1, Keep, Keep};
        static const Row v525{DEVICETYPE_V525, true, 0, Empty, Keep};
        static const Row gm25{DEVICETYPE_GM25, false, -1, Keep, Keep};
        // Takes the MC55 type, but clears the SIM memory name as well as the phone one.
        static const Row gdc{DEVICETYPE_MC55, false, -1, Empty, Empty};
        static const Row falcom{DEVICETYPE_FALCOM, false, -1, Keep, Keep};

        if (StartsWith(model, L"GSM-900 FirstFone"))
            return &firstFone;
        if (StartsWith(model, L"Nokia Card Phone RPM-1 GSM900/1800"))
            return &cardPhone;
        // The only row that tests the second answer line. It wants at least three lines before the
        // "OK", so a two-line answer falls through to the later tests.
        if (reply.GetSize() >= 3 && StartsWith(reply[1], L"Wireless Pack"))
            return &gprsCard;
        if (Contains(model, L"GPRS PC Card 900/1800"))
            return &pcCard;
        if (Contains(model, L"ACXX"))
            return &acxx;
        if (Contains(model, L"AGC 100"))
            return &agc;
        if (Contains(model, L"EDS-"))
            return &eds;
        if (Contains(model, L"MC35") || Contains(model, L"MC45"))
            return &mc35;
        if (Contains(model, L"MC55"))
            return &mc55;
        // A match anywhere in the text counts, so a new row whose text could also occur in another
        // model's answer must be placed with that order in mind.
        if (Contains(model, L"S55") || Contains(model, L"S56"))
            return &s55;
        if (Contains(model, L"Enabler-G Modem"))
            return &enabler;
        if (Contains(model, L"R320s"))
            return &r320;
        if (Contains(model, L"R520m") || Contains(model, L"T39m") || Contains(model, L"T68"))
            return &t68;
        if (Contains(model, L"AAB-"))
            return &aab;
        if (StartsWith(model, L"Nokia 8210"))
            return &nokia8210;
        if (StartsWith(model, L"Nokia 6310") || StartsWith(model, L"Nokia 6230"))
            return &nokia6310;
        if (StartsWith(model, L"Nokia 3650"))
            return &nokia3650;
        if (StartsWith(model, L"Nokia 7650"))
            return &nokia7650;
        if (StartsWith(model, L"Nokia 6210"))
            return &nokia6210;
        if (Contains(model, L"L Series")) {
            Trace().Output(TRACE_INFO, L"name(%s) result(%s)\n", model, CString(L"L Series"));
            return &lSeries;
        }
        // The same card built into one maker's handhelds needs that handheld's dialect.
        if (StartsWith(model, L" MULTIBAND  900E  1800")) {
            CString oemInfo;
            // The platform is looked up only after the model text has matched; both outcomes leave
            // speed, GPRS and memory names unchanged and differ in the type alone.
            return CDeviceInfo::GetHWPlatform(oemInfo) == CDeviceInfo::HW_SYMBOL ? &multibandSymbol
                                                                                 : &multiband;
        }
        if (Contains(model, L"MO1xx GPRS") || Contains(model, L"MO190 GPRS"))
            return &mo190;
        if (Contains(model, L"MODEL=V525M"))
            return &v525;
        if (Contains(model, L"GM25"))
            return &gm25;
        if (StartsWith(model, L"GDC201"))
            return &gdc;
        if (StartsWith(model, L"TRUXEN FALCOM"))
            return &falcom;
        return nullptr;
    };
    if (const Row* row = matchModel()) {
        apply(*row);
        return true;
    }

    CString maker;
    // The result is not tested: this form succeeds only for exactly one line before "OK", and
    // otherwise leaves maker empty. An empty maker matches no row and ends in the generic branch.
    execute_generic(maker, L"+CGMI", kIdentifyTimeout);
    // The maker names below are in capitals, so "Nokia" has to become "NOKIA" to match. The model
    // tests above compare the text as the phone sent it.
    maker.MakeUpper();
    // Each maker row borrows the type of one of that table's models. An unlisted Nokia, for
    // example, is treated as a 6310: fast speed, GPRS on, memory names kept.
    static const Row ericsson{DEVICETYPE_T68, true, 1, Keep, Keep};
    static const Row nokia{DEVICETYPE_NOKIA_6310, true, 1, Keep, Keep};
    static const Row siemens{DEVICETYPE_S55, true, 0, Empty, Keep};
    static const Row motorola{DEVICETYPE_L_SERIES, false, 0, Empty, Keep};
    if (Contains(maker, L"ERICSSON"))
        apply(ericsson);
    else if (Contains(maker, L"NOKIA"))
        apply(nokia);
    else if (Contains(maker, L"SIEMENS"))
        apply(siemens);
    else if (Contains(maker, L"MOTOROLA"))
        apply(motorola); // identified like the others: a second attempt would say so anyway
    else
        // Phones of every make are plugged in: one the table does not name speaks the
        // standard commands, which the generic dialect (type 0) uses.
        Trace().Output(TRACE_INFO, L"Maker '%s' not known, generic dialect\n", maker);
    // True means the phone answered the model question, not that its type is known. After an
    // unknown maker the type is still 0, so the next call asks both questions again.
    return true;
}
