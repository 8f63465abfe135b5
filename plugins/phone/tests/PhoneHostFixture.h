#pragma once

// The host started in this process with the phone plug-in (and any other plug-ins a test
// names), on a fresh device root laid out as the factory does, with the phone simulator on a
// pseudo-terminal as "COM1:". The test drives the host's message loop itself while it waits.

#include "../../../host/tests/HostTestSupport.h"
#include "tools/testkit/PhoneSimulator.h"

#include "plugins/phone/DisplayHelper.h"
#include "plugins/phone/PhoneDisplay.h"
#include "plugins/phone/PhoneDlg.h"
#include "plugins/phone/PhoneService.h"

#include "framework/Registry.h"
#include "framework/ServiceManager.h"
#include "gsm/GsmDialect.h"

#include "platform/base/TextCodec.h"
#include "platform/base/Time.h"
#include "platform/ui/Screen.h"

#include <functional>
#include <string>
#include <vector>

namespace phonetest {

// A guard against a hang only; every wait ends as soon as its condition holds.
constexpr int kGuardMs = 30000;

inline std::wstring Registry(const std::wstring& key, const std::wstring& values) {
    return L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM" + key + L"]\n" + values;
}

class PhoneHostTest : public hosttest::InProcessHostTest {
protected:
    // Plug-ins beside the phone ("20" = "KvPhoneClient.dll" ...).
    virtual std::vector<std::pair<std::wstring, std::wstring>> OtherServices() const { return {}; }
    // The simulator's initial state lines ("sim = SIM PIN" ...).
    virtual std::string SimState() const { return {}; }
    // More registry text before the host starts.
    virtual std::wstring ExtraSeed() const { return {}; }

    void SetUp() override {
        InProcessHostTest::SetUp();
        CRegistry product;
        product.DeleteKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\Services");
        std::vector<std::pair<std::wstring, std::wstring>> services{{L"10", L"Dialmere.dll"}};
        for (const auto& other : OtherServices())
            services.push_back(other);
        Seed(hosttest::ServicesText(services) + Registry(L"\\Phone", L"\"TipNo\"=dword:0\n") +
             Registry(L"\\GsmCore\\Devices\\Default",
                      L"\"ForceDevice\"=dword:" + std::to_wstring(DEVICETYPE_V525) + L"\n") +
             ExtraSeed());
        platform::LoadRegistryFile(hosttest::kFactoryFolder / "buttons.reg");

        std::vector<std::string> extra;
        if (!SimState().empty()) {
            statePath = root.path() / "phonesim.state";
            std::ofstream(statePath) << SimState();
            extra = {"--state", statePath.string()};
        }
        sim = std::make_unique<testkit::PhoneSimulator>("generic", extra);
        ASSERT_TRUE(sim->Started());
        ASSERT_TRUE(host::ConnectPhonePort(sim->PtyPath()));
    }

    void TearDown() override {
        InProcessHostTest::TearDown();
        sim.reset();
    }

    testkit::PhoneSimulator& Sim() { return *sim; }

    CPhoneService* Phone() const {
        CBaseService* service = CServiceManager::GetServiceManager()->GetService(L"CPhoneService");
        return service != nullptr && service->isnclass(L"CPhoneService")
                   ? static_cast<CPhoneService*>(service)
                   : nullptr;
    }
    PhoneDisplay* Display() const { return Phone()->GetDisplay(); }
    CPhoneDlg* Dlg() const { return Phone()->GetPhoneDlg(); }

    // Runs the host's messages until the condition holds; false after the guard.
    bool PumpUntil(const std::function<bool()>& condition, int guardMs = kGuardMs) {
        const DWORD start = GetTickCount();
        while (true) {
            platform::ui::PumpMessages();
            if (condition())
                return true;
            if (GetTickCount() - start > static_cast<DWORD>(guardMs))
                return false;
            Sleep(5);
        }
    }

    std::wstring Line1() const {
        CString l1, l2;
        Display()->GetCurrentMessage(l1, l2);
        return l1.GetString();
    }
    std::wstring Line2() const {
        CString l1, l2;
        Display()->GetCurrentMessage(l1, l2);
        return l2.GetString();
    }
    bool Shows(const std::wstring& l1, const std::wstring& l2) {
        return PumpUntil([&] { return Line1() == l1 && Line2() == l2; });
    }
    bool ShowsFirstLine(const std::wstring& l1) {
        return PumpUntil([&] { return Line1() == l1; });
    }
    // Says what the strip showed and what the phone was last asked when the logon never ended.
    ::testing::AssertionResult LoggedOn() {
        if (Shows(L"Kestrune Mobile", L"Ready"))
            return ::testing::AssertionSuccess();
        const std::string log = sim->Log();
        return ::testing::AssertionFailure()
               << "the strip shows \"" << platform::ToUtf8(Line1()) << "\" / \""
               << platform::ToUtf8(Line2()) << "\"; the phone's log ends:\n"
               << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    }

    int IconIndex(UINT id) const {
        for (int i = 0; i < Display()->GetIconCount(); ++i)
            if (Display()->GetID(i) == id)
                return i;
        return -1;
    }

    // Taps a control of the phone strip where a user's stylus would.
    void TapStripControl(UINT id) {
        CWnd* skin = Dlg()->GetDlgItem(CPhoneDlg::kSkinWindowId);
        ASSERT_NE(skin, nullptr);
        CWnd* control = skin->GetDlgItem(static_cast<int>(id));
        ASSERT_NE(control, nullptr);
        CRect rect;
        control->GetWindowRect(&rect);
        platform::ui::InjectTap((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        platform::ui::PumpMessages();
    }
    void PressKey(UINT key) {
        platform::ui::InjectKey(key, true);
        platform::ui::InjectKey(key, false);
        platform::ui::PumpMessages();
    }

    std::filesystem::path statePath;
    std::unique_ptr<testkit::PhoneSimulator> sim;
};

} // namespace phonetest
