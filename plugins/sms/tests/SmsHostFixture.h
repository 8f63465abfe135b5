#pragma once
// The SMS plug-in in the real host, headless, with the phone, address book, box and message
// writer plug-ins and the simulator on COM1:; the outbox's and synchronisation's fixed waits
// on a shortened clock.

#include "plugins/sms/SmsClock.h"
#include "plugins/sms/SmsDlg.h"
#include "plugins/sms/SmsService.h"

#include "plugins/boxes/BoxDlg.h"
#include "plugins/messagewriter/MessageWriterDlg.h"
#include "plugins/messagewriter/MessageWriterService.h"
#include "plugins/phone/PhoneDisplay.h"
#include "plugins/phone/PhoneService.h"

#include "tools/testkit/Handheld.h"
#include "tools/testkit/HostInProcess.h"

#include "framework/ServiceManager.h"
#include "gsm/SessionBase.h"
#include "gsm/SessionManager.h"
#include "outside/facadel/UIManager.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace smstest {

constexpr double kFastClock = 0.02;
constexpr int kLogonGuard = 30000;
constexpr int kSendGuard = 30000;

// No start-up tip, a phone that hands status reports on at once, delivery reports asked for.
const wchar_t* const kSettings =
    L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\Phone]\n\"TipNo\"=dword:0\n"
    L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\GsmCore\\Devices\\Default]\n"
    L"\"ForceDevice\"=dword:19\n"
    L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\MessageWriter]\n"
    L"\"StatusReport\"=dword:1\n\"ResendTimes\"=dword:0\n";

const std::vector<std::wstring> kPlugins = {L"Dialmere.dll", L"Namestow.dll", L"Cofferly.dll",
                                            L"Quillpad.dll", L"Textwell.dll"};

inline bool LoggedOn() {
    CSessionManager* sessions = CSessionManager::GetManager();
    CSessionBase* session = sessions != nullptr ? sessions->GetSession(0) : nullptr;
    return session != nullptr && session->IsOnline();
}

inline CSmsService* Sms() {
    return static_cast<CSmsService*>(
        CServiceManager::GetServiceManager()->GetService(L"CSmsService"));
}

inline std::vector<std::unique_ptr<CSmsItem>> Items(WORD folder) {
    std::vector<std::unique_ptr<CSmsItem>> items;
    CSmsMessageStore& store = Sms()->GetStore();
    for (const CString& id : store.ListHeads(folder))
        if (CSmsItem* item = store.GetItem(id))
            items.emplace_back(item);
    return items;
}

inline size_t Count(WORD folder) {
    return Sms()->GetStore().ListHeads(folder).size();
}

inline size_t Occurrences(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

inline CPhoneService* Phone() {
    return static_cast<CPhoneService*>(
        CServiceManager::GetServiceManager()->GetService(L"CPhoneService"));
}

// The SMS service's icon on the phone's icon row: -1 when it is not there.
inline int IconIndex(UINT id) {
    PhoneDisplay* display = Phone() != nullptr ? Phone()->GetDisplay() : nullptr;
    if (display == nullptr)
        return -1;
    for (int i = 0; i < display->GetIconCount(); ++i)
        if (display->GetID(i) == id && display->GetOwner(i) == Sms())
            return i;
    return -1;
}

inline bool IconFlashing(UINT id) {
    const int index = IconIndex(id);
    return index >= 0 && Phone()->GetDisplay()->IsFlashing(index);
}

inline std::pair<CString, CString> Strip() {
    auto* phone = static_cast<CPhoneService*>(
        CServiceManager::GetServiceManager()->GetService(L"CPhoneService"));
    CString first;
    CString second;
    if (phone != nullptr && phone->GetDisplay() != nullptr)
        phone->GetDisplay()->GetCurrentMessage(first, second);
    return {first, second};
}

class SmsHostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        textwell::SetClockScale(kFastClock);
        ASSERT_TRUE(handheld.Ready());
    }
    void TearDown() override { textwell::SetClockScale(1.0); }

    void Start(const std::wstring& extra = L"") {
        HostStartedInThisProcess() = true;
        ASSERT_TRUE(host.Seed(kSettings + extra));
        host.AnswerBoxesWith(IDYES);
        ASSERT_TRUE(host.Start(kPlugins));
        ASSERT_TRUE(host.PumpUntil(LoggedOn, kLogonGuard));
        ASSERT_NE(Sms(), nullptr);
    }

    // Until the start's synchronisation has read the storages and ended.
    void WaitForStartSync() {
        ASSERT_TRUE(host.PumpUntil(
            [&] {
                return handheld.Sim().Log().find("AT+CPMS=?") != std::string::npos &&
                       !Sms()->IsBusy();
            },
            kSendGuard));
    }

    // A message typed in the composer and sent.
    void Compose(const wchar_t* to, const CString& text) {
        auto* writer = static_cast<CMessageWriterService*>(
            CServiceManager::GetServiceManager()->GetService(L"CMessageWriterService"));
        ASSERT_NE(writer, nullptr);
        CMessageWriterDlg* composer = writer->GetDialogue();
        ASSERT_TRUE(host.PumpUntil([&] { return composer->IsReady(); }));
        ASSERT_TRUE(composer->SetMessage(to, L"", text, false, false));
        composer->SendMessage(WM_COMMAND, CMessageWriterDlg::kSendId, 0);
        host.Pump();
    }

    // Every send command answers "+CMS ERROR" (for the lengths given), or none does.
    void FailSends(bool fail, int shortest = 10, int longest = 60) {
        if (!fail) {
            ASSERT_EQ(handheld.Sim().Ctl("reply clear"), "");
            return;
        }
        for (int length = shortest; length <= longest; ++length)
            ASSERT_EQ(handheld.Sim().Ctl("reply AT+CMGS=" + std::to_string(length) +
                                         " \"+CMS ERROR: 500\""),
                      "");
    }

    // A host leaves process-wide state behind (the application object, the screen): a test
    // that starts one in a child process needs a process where none ran yet, as ctest gives it.
    static bool& HostStartedInThisProcess() {
        static bool started = false;
        return started;
    }

    bool BoxShown(const std::wstring& text) const {
        for (const auto& box : host.Boxes())
            if (box.text == text)
                return true;
        return false;
    }

    testkit::Handheld handheld;
    testkit::HostInProcess host;
};

} // namespace smstest
