// The keypad's figures in the host beside the phone plug-in, against the phone simulator: a key
// press to the phone strip repainted, and during an answered call a key press to the tone on
// the simulator's line (its own round trip through the control channel included).

#include "plugins/keypad/KeypadDlg.h"
#include "plugins/keypad/KeypadService.h"
#include "plugins/phone/PhoneDlg.h"
#include "plugins/phone/PhoneService.h"

#include "framework/ServiceManager.h"
#include "gsm/SessionBase.h"
#include "gsm/SessionManager.h"
#include "outside/facadel/UIManager.h"

#include "tools/testkit/Handheld.h"
#include "tools/testkit/HostInProcess.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A guard against a hang only: the logon's time is not what is measured.
constexpr int kLogonGuardMs = 60000;
constexpr const wchar_t* kQuietPhone =
    L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\Phone]\n\"TipNo\"=dword:0\n"
    L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\GsmCore\\Devices\\Default]\n"
    L"\"ForceDevice\"=dword:23\n";

struct Stage {
    Stage() : handheld("generic") {
        // No start-up tip (its box would wait for a tap); the simulator taken as a plain phone.
        ready = handheld.Ready() && host.Seed(kQuietPhone) &&
                host.Start({L"Dialmere.dll", L"Tapgrid.dll"});
        if (!ready)
            return;
        CServiceManager* services = CServiceManager::GetServiceManager();
        keypad = static_cast<CKeypadService*>(services->GetService(L"CKeypadService"));
        phone = static_cast<CPhoneService*>(services->GetService(L"CPhoneService"));
        CUIManager::m_uimanager->SwitchView(L"CKeypadService");
        ready = keypad != nullptr && phone != nullptr && host.PumpUntil([] {
            CSessionBase* session = CSessionManager::GetManager()->GetSession(0);
            return session != nullptr && session->IsDisconnected();
        });
    }
    const char* Failure() const {
        return !handheld.Ready()   ? "no simulator"
               : keypad == nullptr ? "the host did not start"
                                   : "the phone did not log on";
    }
    void Press(UINT id) {
        keypad->GetKeypad()->SendMessage(WM_COMMAND, id, 0);
        host.Pump();
    }

    testkit::Handheld handheld;
    testkit::HostInProcess host;
    CKeypadService* keypad = nullptr;
    CPhoneService* phone = nullptr;
    bool ready = false;
};

// One host for the process, as the host's singletons are made once per program; it ends
// with the program, before the layers below it.
Stage& TheStage() {
    static Stage stage;
    return stage;
}

void BM_KeyPressToStripPainted(benchmark::State& state) {
    Stage& stage = TheStage();
    if (!stage.ready) {
        state.SkipWithError(stage.Failure());
        return;
    }
    int pressed = 0;
    for (auto _ : state) {
        stage.Press(CKeypadDlg::kFirstKeyId + static_cast<UINT>(pressed % 10));
        if (++pressed % 20 == 0) {
            state.PauseTiming();
            stage.Press(CKeypadDlg::kClearKeyId);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_KeyPressToStripPainted)->Unit(benchmark::kMicrosecond);

void BM_KeyPressToToneOnTheLine(benchmark::State& state) {
    Stage& stage = TheStage();
    if (!stage.ready) {
        state.SkipWithError(stage.Failure());
        return;
    }
    CSessionBase* session = CSessionManager::GetManager()->GetSession(0);
    session->Call(L"", L"0701234567");
    testkit::PhoneSimulator& sim = stage.handheld.Sim();
    if (!sim.WaitForLog("ATD0701234567") ||
        !stage.host.PumpUntil([&] { return sim.Ctl("answer") == ""; }) ||
        !stage.host.PumpUntil([&] { return stage.keypad->IsInCall(); })) {
        state.SkipWithError("the call was not answered");
        return;
    }
    std::size_t sent = 0;
    for (auto _ : state) {
        stage.Press(CKeypadDlg::kFirstKeyId + 1);
        ++sent;
        if (!stage.host.PumpUntil([&] { return sim.Ctl("get tones").size() >= sent; })) {
            state.SkipWithError("a tone did not arrive");
            return;
        }
    }
}
BENCHMARK(BM_KeyPressToToneOnTheLine)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
