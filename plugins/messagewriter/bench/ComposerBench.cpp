// The composer's own time: from the send click to the last of 60 COnSmsSend events (10
// recipients, a 6-part EMS, a recording service; target under 10 ms), and from a typed key to
// the repainted counter and body (target under 2 ms).

#include "plugins/messagewriter/MessageWriterDlg.h"

#include "framework/ServiceManager.h"
#include "gsm/EmsMessage.h"
#include "gsm/GSMOffSession.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmBaseService.h"
#include "gsm/GsmEvents.h"
#include "gsm/SessionManager.h"
#include "platform/ui/Screen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

class CountingSmsService : public CGsmBaseService {
public:
    const wchar_t* getnclassname() const override { return L"CCountingSms"; }
    PRIO OnSmsSendPrio(COnSmsSend&) override { return 1; }
    void OnSmsSend(COnSmsSend& event) override {
        ++events;
        benchmark::DoNotOptimize(event.m_pMessage->m_address.GetLength());
    }
    int events = 0;
};

// A composer in a window of its own, with a GSM session and a service hearing its events.
struct Composer {
    Composer() {
        setenv("KV_HEADLESS", "1", 1);
        services = std::make_unique<CServiceManager>();
        counter = new CountingSmsService;
        services->AddService(counter, nullptr);
        preferences.m_dwSMSMode = 0;
        gsmpref = &preferences;
        sessions.AddSession(new CGSMOffSession(false));
        frame.CreateEx(0, nullptr, L"bench", WS_POPUP | WS_VISIBLE, 0, 26, 240, 194, nullptr,
                       nullptr);
        view = new CMessageWriterDlg;
        view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 194), &frame,
                     0xE901);
        view->OnInitialUpdate();
        platform::ui::PumpMessages();
    }
    ~Composer() {
        frame.DestroyWindow();
        delete sessions.RemoveSession(0);
        gsmpref = nullptr;
    }

    std::unique_ptr<CServiceManager> services;
    CountingSmsService* counter = nullptr;
    GSMPreferences preferences;
    CSessionManager sessions;
    CWnd frame;
    CMessageWriterDlg* view = nullptr;
};

// Argument 0: PDU mode, one 6-part EMS per recipient (10 events); 1: text mode, six pieces of
// 160 characters per recipient (60 events).
void BM_SendToTenRecipients(benchmark::State& state) {
    Composer composer;
    const bool textMode = state.range(0) != 0;
    composer.preferences.m_dwSMSMode = textMode ? 1 : 0;
    const int expected = textMode ? 60 : 10;
    const CString body(std::wstring(textMode ? 160 * 6 : 153 * 5 + 100, L'm').c_str());
    CString recipients;
    for (int i = 0; i < 10; ++i)
        recipients += L"+4670000000" + CString(std::to_wstring(i).c_str()) + L"; ";
    for (auto _ : state) {
        state.PauseTiming();
        composer.view->SetMessage(recipients, L"", body, false, false);
        for (int run = 0; run < 10; ++run)
            composer.view->GetBody()->SetFont(run * 80, run * 80 + 8, CPPRichInk::kBold, false);
        composer.counter->events = 0;
        state.ResumeTiming();
        composer.view->SendMessage(WM_COMMAND, CMessageWriterDlg::kSendId, 0);
        if (composer.counter->events != expected) {
            state.SkipWithError("the send did not reach every recipient");
            break;
        }
    }
}
BENCHMARK(BM_SendToTenRecipients)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TypedKeyToRepaintedCounter(benchmark::State& state) {
    Composer composer;
    composer.view->SetMessage(L"123", L"", CString(std::wstring(300, L'k').c_str()), false, false);
    CPPRichInk* body = composer.view->GetBody();
    body->SetFocus();
    platform::ui::PumpMessages();
    for (auto _ : state) {
        body->SendMessage(WM_CHAR, L'a', 0);
        platform::ui::PumpMessages();
        benchmark::DoNotOptimize(composer.view->GetCounterText().GetLength());
    }
}
BENCHMARK(BM_TypedKeyToRepaintedCounter)->Unit(benchmark::kMicrosecond);

} // namespace
