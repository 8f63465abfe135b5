// The codec's two hot paths: reading a full 7-bit SMS-DELIVER, and cutting a formatted EMS
// message into six encoded parts.

#include "gsm/EmsItemManager.h"
#include "gsm/EmsMessage.h"
#include "gsm/Sms.h"

#include <benchmark/benchmark.h>

namespace {

CString DeliverOf160Characters() {
    CEmsItemManager manager;
    manager.RegisterEmsHandlers();
    CSmsIn sms;
    sms.m_serviceCenter = L"+491710760000";
    sms.m_address = L"+4917012345678";
    sms.m_timeStamp = CTime(2024, 5, 6, 7, 8, 9);
    for (int i = 0; i < 160; ++i)
        sms.m_text += static_cast<wchar_t>(L'a' + i % 26);
    return sms.Create(&manager);
}

void DecodeDeliver160(benchmark::State& state) {
    CEmsItemManager manager;
    manager.RegisterEmsHandlers();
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
    for (int i = 0; i < 820; ++i)
        message.m_text += static_cast<wchar_t>(L'a' + i % 26);
    for (int start = 0; start < 800; start += 100)
        message.m_items.Add(new CEmsFormatText(static_cast<WORD>(start), 60, start % 3, true,
                                               start % 200 == 0, false, false));
    for (auto _ : state) {
        CSmsOutArray parts;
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

} // namespace
