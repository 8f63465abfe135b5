// The codec's two hot paths: reading a full 7-bit SMS-DELIVER, and cutting a formatted EMS
// message into six encoded parts; and, for comparison, the same work done by the independent
// codec (python3-gammu), timed by Python's timeit in this run and so including the cost of
// one call from Python.

#include "gsm/EmsItemManager.h"
#include "gsm/EmsMessage.h"
#include "gsm/Sms.h"

#include "platform/base/TextCodec.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

// Runs the oracle's timing script and returns seconds per call, or a negative value.
double OracleSecondsPerCall(const std::string& script) {
    const std::string command = "/usr/bin/python3 -c \"" + script + "\" 2>/dev/null";
    double seconds = -1;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, pipe) != nullptr)
            seconds = std::strtod(line, nullptr);
        if (::pclose(pipe) != 0)
            seconds = -1;
    }
    return seconds > 0 ? seconds : -1;
}

void ReportOracle(benchmark::State& state, const std::string& script) {
    for (auto _ : state) {
        const double seconds = OracleSecondsPerCall(script);
        if (seconds < 0) {
            state.SkipWithError("python3-gammu is not installed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void OracleDecodeDeliver160(benchmark::State& state) {
    const std::string hex = platform::ToUtf8(DeliverOf160Characters().View());
    ReportOracle(state, "import gammu, binascii, timeit\n"
                        "pdu = binascii.unhexlify('" +
                            hex +
                            "')\n"
                            "n = 20000\n"
                            "print(min(timeit.repeat(lambda: gammu.DecodePDU(pdu), number=n, "
                            "repeat=3)) / n)\n");
}
BENCHMARK(OracleDecodeDeliver160)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

// The oracle has no text formatting elements to cut; it splits and encodes the same text.
void OracleSplitAndEncodeSixParts(benchmark::State& state) {
    ReportOracle(state, "import gammu, timeit\n"
                        "text = ''.join(chr(97 + i % 26) for i in range(820))\n"
                        "def work():\n"
                        "    parts = gammu.EncodeSMS({'Class': -1, 'Unicode': False, 'Entries': "
                        "[{'ID': 'ConcatenatedTextLong', 'Buffer': text}]})\n"
                        "    assert len(parts) == 6\n"
                        "    for part in parts:\n"
                        "        part['Number'] = '+4917012345678'\n"
                        "        part['SMSC'] = {'Location': 0, 'Number': '+491710760000', "
                        "'Format': 'Text', 'Validity': 'Max'}\n"
                        "        part['Type'] = 'Submit'\n"
                        "        gammu.EncodePDU(part)\n"
                        "n = 500\n"
                        "print(min(timeit.repeat(work, number=n, repeat=3)) / n)\n");
}
BENCHMARK(OracleSplitAndEncodeSixParts)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

} // namespace
