#pragma once
// PDUs of received, sent and status-report messages for the store and item tests.

#include "plugins/sms/SmsCodec.h"

#include "gsm/EmsItem.h"
#include "gsm/Sms.h"

#include <memory>

namespace smstest {

// A received part; `total` 0 makes a message without a concatenation element.
inline std::unique_ptr<CSmsIn> Received(const wchar_t* from, const wchar_t* text, int reference = 0,
                                        int total = 0, int sequence = 0) {
    auto sms = std::make_unique<CSmsIn>();
    sms->m_serviceCenter = L"+46700000000";
    sms->m_address = from;
    sms->m_text = text;
    sms->m_timeStamp = CTime(2026, 3, 4, 10, 20, 30);
    if (total != 0 || sequence != 0)
        sms->m_items.Add(
            new CEmsConcatenatedShortMessage(WORD(reference), WORD(total), WORD(sequence)));
    sms->m_pdu = sms->Create(&textwell::ItemManager());
    return sms;
}

inline std::unique_ptr<CSmsOut> Outgoing(const wchar_t* to, const wchar_t* text, int reference = 0,
                                         int total = 0, int sequence = 0) {
    auto sms = std::make_unique<CSmsOut>();
    sms->m_address = to;
    sms->m_text = text;
    if (total != 0)
        sms->m_items.Add(
            new CEmsConcatenatedShortMessage(WORD(reference), WORD(total), WORD(sequence)));
    sms->m_pdu = sms->Create(&textwell::ItemManager());
    return sms;
}

// A status report for "+31641600986" with TP-Status `status`.
inline std::unique_ptr<CSmsStatusReport> Report(int status) {
    auto report = std::make_unique<CSmsStatusReport>();
    CString pdu;
    pdu.Format(L"0006C80B911346610089F62080629173140820806291832408%02X", status);
    report->Extract(pdu, &textwell::ItemManager());
    report->m_pdu = pdu;
    return report;
}

} // namespace smstest
