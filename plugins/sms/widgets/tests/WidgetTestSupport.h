#pragma once

// Shared by the widget tests: a headless screen in a fresh device root, a window that keeps
// the commands it hears, and contacts seeded into the device's contact store.

#include "plugins/addressbook/AddressDlg.h"
#include "plugins/sms/widgets/AddressLookup.h"

#include "platform/base/Error.h"
#include "platform/controls/ControlSupport.h"
#include "platform/store/ContactStore.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Wnd.h"

#include "tools/testkit/HostInProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace widgettest {

// Where views start on the screen: below the shell's top bar.
constexpr int kTop = 26;

class CRecordingWnd : public CWnd {
public:
    BOOL CreateAt(int x, int y, int width, int height) {
        return CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                        nullptr);
    }
    BOOL CreateChild(CWnd* parent, const RECT& rect, UINT id) {
        return Create(nullptr, L"", WS_CHILD | WS_VISIBLE, rect, parent, id);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back(LOWORD(wParam));
        return CWnd::OnCommand(wParam, lParam);
    }
    std::vector<UINT> commands;
};

class WidgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    void SetUp() override {
        ASSERT_TRUE(top.CreateAt(0, kTop, 240, 268));
        ASSERT_TRUE(parent.CreateChild(&top, CRect(0, 0, 240, 268), 500));
    }
    void TearDown() override {
        top.DestroyWindow();
        platform::ui::PumpMessages();
    }
    void SeedContacts(const std::wstring& text) {
        ASSERT_EQ(platform::store::LoadContactsText(text), ERROR_SUCCESS);
    }

    platform::testing::TempDeviceRoot root;
    // The detail view's owner (the grandparent of a panel) and the detail view itself.
    CRecordingWnd top;
    CRecordingWnd parent;
};

// The same with the address book running in the host, over the seeded contacts.
class AddressBookWidgetTest : public WidgetTest {
protected:
    void StartAddressBook(const std::wstring& contacts, const CString& knownNumber) {
        SeedContacts(contacts);
        // No start-up tip from the phone plug-in: its dialog would wait for a tap.
        ASSERT_TRUE(host.Seed(L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\Phone]\n"
                              L"\"TipNo\"=dword:00000000\n"));
        ASSERT_TRUE(host.Start({L"Namestow.dll"}));
        // The test's windows above the host's frame, for the taps.
        top.BringWindowToTop();
        // The contact list reads the contacts on a thread of its own.
        ASSERT_TRUE(host.PumpUntil([&] {
            CString name;
            return msgwidgets::NameFromNumber(knownNumber, name);
        }));
    }
    testkit::HostInProcess host;
};

} // namespace widgettest
