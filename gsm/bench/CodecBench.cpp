// The codec's two hot paths: reading a full 7-bit SMS-DELIVER, and cutting a formatted EMS
// message into six encoded parts; and, for comparison in the same run, the same work done by an
// independent codec's C functions (libgammu).

#include "gsm/EmsItemManager.h"
#include "gsm/EmsMessage.h"
#include "gsm/Sms.h"

#include "platform/base/TextCodec.h"

#include <benchmark/benchmark.h>
#include <gammu.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds the input for both decoding benchmarks with the engine's own encoder, so both codecs read
// the same message. The result is the PDU as hexadecimal text.
CString DeliverOf160Characters() {
    CEmsItemManager manager;
    manager.RegisterEmsHandlers();
    CSmsIn sms;
    sms.m_serviceCenter = L"+491710760000";
    sms.m_address = L"+4917012345678";
    sms.m_timeStamp = CTime(2024, 5, 6, 7, 8, 9);
    // The letters a to z repeat, all in the GSM 7-bit alphabet: 160 * 7 = 1120 bits, exactly the
    // 140 octets one SMS holds.
    for (int i = 0; i < 160; ++i)
        sms.m_text += static_cast<wchar_t>(L'a' + i % 26);
    return sms.Create(&manager);
}

void DecodeDeliver160(benchmark::State& state) {
    CEmsItemManager manager;
    manager.RegisterEmsHandlers();
    // Encoded once, before the loop, so only decoding is timed. Each pass starts from a fresh
    // CSmsIn, whose construction and destruction count too.
    const CString pdu = DeliverOf160Characters();
    for (auto _ : state) {
        CSmsIn sms;
        benchmark::DoNotOptimize(sms.Extract(pdu, &manager));
        benchmark::DoNotOptimize(sms.m_text.GetLength());
    }
}
BENCHMARK(DecodeDeliver160);

void SplitAndEncodeSixPartEms(benchmark::State& state) {
    CEmsItemManager manager;
    manager.RegisterEmsHandlers();
    CEmsMessage message;
    message.m_address = L"+4917012345678";
    message.m_serviceCenter = L"+491710760000";
    // A concatenated 7-bit part holds at most 153 characters, so 820 need six: five full ones make
    // 765, leaving 55. Formatting elements share the same room.
    for (int i = 0; i < 820; ++i)
        message.m_text += static_cast<wchar_t>(L'a' + i % 26);
    // Eight elements, at 0, 100 and so on up to 700. The third argument cycles 0, 1, 2 (start 200
    // gives 2), and the fifth is true at 0, 200, 400 and 600.
    for (int start = 0; start < 800; start += 100)
        message.m_items.Add(new CEmsFormatText(static_cast<WORD>(start), 60, start % 3, true,
                                               start % 200 == 0, false, false));
    for (auto _ : state) {
        CSmsOutArray parts;
        // The array receives raw pointers that the caller must delete. The count is checked only
        // after the loop below, so the parts are freed even when it is wrong.
        const int count = message.GetSmsArray(parts);
        for (int i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(parts[i]->Create(&manager).GetLength());
            delete parts[i];
        }
        if (count != 6)
            state.SkipWithError("the message should take six parts");
    }
}
BENCHMARK(SplitAndEncodeSixPartEms);

// The same work done by an independent codec: libgammu's C functions, called directly, so the
// two sides differ only by the codecs.
std::string Unhexlified(const std::string& hex) {
    std::string bytes;
    // Two digits make one byte: "0A41" becomes 0x0A, 0x41. An odd last digit is dropped, and
    // std::stoi throws on a pair that does not start with a hex digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

void PeerDecodeDeliver160(benchmark::State& state) {
    // Converted to binary outside the timed loop, because libgammu takes bytes where the engine's
    // Extract takes the hexadecimal text.
    const std::string pdu = Unhexlified(platform::ToUtf8(DeliverOf160Characters().View()));
    auto sms = std::make_unique<GSM_SMSMessage>();
    for (auto _ : state) {
        if (GSM_DecodePDUFrame(GSM_GetGlobalDebug(), sms.get(),
                               reinterpret_cast<const unsigned char*>(pdu.data()), pdu.size(),
                               nullptr, TRUE) != ERR_NONE) {
            state.SkipWithError("the peer did not read the PDU");
            break;
        }
        benchmark::DoNotOptimize(sms->Text[0]);
    }
}
BENCHMARK(PeerDecodeDeliver160);

// The peer has no text formatting elements to cut; it splits and encodes the same text.
void PeerSplitAndEncodeSixParts(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 820; ++i)
        text.push_back(static_cast<char>('a' + i % 26));
    // Two bytes per character plus a two-byte terminator: (820 + 1) * 2 = 1642.
    std::vector<unsigned char> unicode((text.size() + 1) * 2);
    EncodeUnicode(unicode.data(), text.c_str(), text.size());
    auto info = std::make_unique<GSM_MultiPartSMSInfo>();
    auto parts = std::make_unique<GSM_MultiSMSMessage>();
    unsigned char frame[400];
    for (auto _ : state) {
        // Refilled on every pass, since the entry's buffer pointer is taken out again after
        // encoding. Class -1 means no message class, and UnicodeCoding FALSE keeps the 7-bit
        // alphabet; 16-bit text fits only 67 characters a part and would need 13 parts.
        GSM_ClearMultiPartSMSInfo(info.get());
        info->Class = -1;
        info->UnicodeCoding = FALSE;
        info->EntriesNum = 1;
        info->Entries[0].ID = SMS_ConcatenatedTextLong;
        info->Entries[0].Buffer = unicode.data();
        const GSM_Error encoded =
            GSM_EncodeMultiPartSMS(GSM_GetGlobalDebug(), info.get(), parts.get());
        info->Entries[0].Buffer = nullptr; // ours, not the peer's to free
        if (encoded != ERR_NONE || parts->Number != 6) {
            state.SkipWithError("the peer should make six parts");
            break;
        }
        for (int i = 0; i < parts->Number; ++i) {
            GSM_SMSMessage& part = parts->SMS[i];
            // The split supplies the text but not the addressing, so each part gets its numbers,
            // validity and type before encoding. The lengths count characters including the plus
            // sign: 14 and 13.
            EncodeUnicode(part.Number, "+4917012345678", 14);
            EncodeUnicode(part.SMSC.Number, "+491710760000", 13);
            part.SMSC.Format = SMS_FORMAT_Text;
            part.SMSC.Validity.Format = SMS_Validity_RelativeFormat;
            part.SMSC.Validity.Relative = SMS_VALID_Max_Time;
            part.PDU = SMS_Submit;
            int length = 0;
            if (GSM_EncodeSMSFrame(GSM_GetGlobalDebug(), &part, frame, PHONE_SMSSubmit, &length,
                                   TRUE) != ERR_NONE) {
                // Returns rather than breaks, because a break would leave only the loop over the
                // parts.
                state.SkipWithError("the peer did not encode a part");
                return;
            }
            benchmark::DoNotOptimize(frame[0]);
        }
    }
}
BENCHMARK(PeerSplitAndEncodeSixParts);

} // namespace
