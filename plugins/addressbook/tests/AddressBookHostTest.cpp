// The address book in the real host with the phone plug-in, headless, the simulator on COM1:
// and contacts seeded in the device root: names of incoming callers on the phone strip, and a
// large contact list shown from its cache on the next start.

#include "plugins/addressbook/AddressDlg.h"
#include "plugins/addressbook/SimCacheFile.h"
#include "plugins/phone/PhoneDisplay.h"
#include "plugins/phone/PhoneService.h"

#include "tools/testkit/Handheld.h"
#include "tools/testkit/HostInProcess.h"

#include "framework/ServiceManager.h"
#include "gsm/SessionBase.h"
#include "gsm/SessionManager.h"

#include "platform/base/Error.h"
#include "platform/base/Path.h"
#include "platform/store/ContactStore.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

namespace {

// No start-up tip (it would wait for the user), and the simulator's phone taken as a plain
// 27.007 phone of a known type.
const wchar_t* const kQuietPhone =
    L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\Phone]\n\"TipNo\"=dword:0\n"
    L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\GsmCore\\Devices\\Default]\n"
    L"\"ForceDevice\"=dword:23\n";

const wchar_t* const kProgramFolder = L"\\Program Files\\Quorvane\\Kestrune GSM";

// The two lines the phone strip shows now.
std::pair<CString, CString> Strip() {
    auto* phone = static_cast<CPhoneService*>(
        CServiceManager::GetServiceManager()->GetService(L"CPhoneService"));
    CString first;
    CString second;
    if (phone != nullptr && phone->GetDisplay() != nullptr)
        phone->GetDisplay()->GetCurrentMessage(first, second);
    return {first, second};
}

bool LoggedOn() {
    CSessionManager* sessions = CSessionManager::GetManager();
    CSessionBase* session = sessions != nullptr ? sessions->GetSession(0) : nullptr;
    return session != nullptr && session->IsOnline();
}

bool Idle() {
    CSessionManager* sessions = CSessionManager::GetManager();
    CSessionBase* session = sessions != nullptr ? sessions->GetSession(0) : nullptr;
    return session != nullptr && session->IsDisconnected();
}

} // namespace

class AddressBookHostTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.Seed(kQuietPhone)); }

    void SeedContacts(const std::wstring& text) {
        ASSERT_EQ(platform::store::LoadContactsText(text), ERROR_SUCCESS);
    }

    // The SIM's reading is off, so the cache of the last run is what the SIM list holds.
    void SeedSimCache(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> entries) {
        std::filesystem::create_directories(platform::HandheldToLinuxPath(kProgramFolder));
        CExtractorContactArray array;
        int index = 1;
        for (auto& [name, number] : entries)
            array.Add(new CExtractorContact(name, number, index++, MEMORYTYPE_SIM));
        ASSERT_TRUE(
            namestow::SaveSimCacheFile(CString(kProgramFolder) + L"\\kv_simadrbook.dat", array));
        namestow::DeleteSimEntries(array);
        ASSERT_TRUE(host.Seed(L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Kestrune GSM\\Address]\n"
                              L"\"ReadSim\"=dword:0\n"));
    }

    // An incoming call from `number`; answers the name or number the phone strip shows for
    // it, then hangs up.
    CString Caller(const std::string& number) {
        EXPECT_EQ(handheld.Sim().Ctl("call " + number), "");
        EXPECT_TRUE(host.PumpUntil([] {
            const auto [first, second] = Strip();
            return first == L"Incoming Call" && !second.IsEmpty();
        }));
        const CString shown = Strip().second;
        EXPECT_EQ(handheld.Sim().Ctl("hangup"), "");
        EXPECT_TRUE(host.PumpUntil(Idle));
        EXPECT_TRUE(host.PumpUntil([] { return Strip().first != L"Incoming Call"; }));
        return shown;
    }

    testkit::Handheld handheld;
    testkit::HostInProcess host;
};

TEST_F(AddressBookHostTest, IncomingCallersAreNamedOnThePhoneStrip) {
    ASSERT_TRUE(handheld.Ready());
    SeedContacts(L"[contact]\nFirstName=Anna\nLastName=Ek\nMobileTelephoneNumber=+46 70 123 45 67\n"
                 L"[contact]\nFirstName=Bo\nLastName=Alm\nHomeTelephoneNumber=031 1234\n"
                 L"[contact]\nFirstName=Cia\nLastName=Berg\nBusinessTelephoneNumber=+46 31 1234\n");
    SeedSimCache({{L"Simon", L"+46702223344"}});
    ASSERT_TRUE(host.Start({L"Dialmere.dll", L"Namestow.dll"}));
    ASSERT_TRUE(host.PumpUntil(LoggedOn, 30000));
    ASSERT_TRUE(host.PumpUntil([] { return !CSkinableContactList::IsRefreshing(); }));

    EXPECT_EQ(Caller("0701234567"), L"Ek, Anna");
    EXPECT_EQ(Caller("0702223344"), L"Simon") << "a name only on the SIM";
    EXPECT_EQ(Caller("0311234"), L"0311234") << "a number two contacts share shows as the number";
}

TEST_F(AddressBookHostTest, ATappedContactGoesOnThePhoneStripToBeCalled) {
    ASSERT_TRUE(handheld.Ready());
    SeedContacts(L"[contact]\nFirstName=Anna\nLastName=Ek\nMobileTelephoneNumber=070 123\n"
                 L"[contact]\nFirstName=Bo\nLastName=Alm\nHomeTelephoneNumber=031 1234\n");
    ASSERT_TRUE(host.Start({L"Dialmere.dll", L"Namestow.dll"}));
    ASSERT_TRUE(host.PumpUntil(LoggedOn, 30000));
    ASSERT_TRUE(host.PumpUntil([] { return !CSkinableContactList::IsRefreshing(); }));
    CSkinableFlatContactList& rows = CAddressDlg::GetAddressDlg()->GetContactList().GetFlatList();
    ASSERT_EQ(rows.GetItemCount(), 2);
    // A stylus tap on the name of the second row, "Ek, Anna".
    CRect row;
    ASSERT_TRUE(rows.GetItemRect(1, &row, LVIR_BOUNDS));
    CPoint point(row.left + 20, (row.top + row.bottom) / 2);
    rows.ClientToScreen(&point);
    host.Tap(point.x, point.y);
    EXPECT_TRUE(host.PumpUntil([] { return Strip().first == L"Ek, Anna"; }));
    EXPECT_NE(Strip().second.Find(L"070"), -1) << "the number comes with the name";
}

TEST_F(AddressBookHostTest, TwoThousandContactsShowFromTheCacheOnTheNextStart) {
    ASSERT_TRUE(handheld.Ready());
    std::wstring contacts;
    for (int i = 0; i < 2000; ++i) {
        const std::wstring n = std::to_wstring(10000 + i);
        contacts += L"[contact]\nFirstName=F" + n + L"\nLastName=L" + n +
                    L"\nMobileTelephoneNumber=070" + n + L"\n";
    }
    SeedContacts(contacts);
    const auto cache = platform::HandheldToLinuxPath(kProgramFolder) / "kv_new_adrbook.dat";
    {
        testkit::HostInProcess first;
        ASSERT_TRUE(first.Seed(kQuietPhone));
        ASSERT_TRUE(first.Start({L"Dialmere.dll", L"Namestow.dll"}));
        ASSERT_TRUE(first.PumpUntil([] { return !CSkinableContactList::IsRefreshing(); }, 60000));
        ASSERT_NE(CAddressDlg::GetAddressDlg(), nullptr);
        EXPECT_EQ(CAddressDlg::GetAddressDlg()->GetContactList().GetFlatList().GetItemCount(),
                  2000);
    }
    ASSERT_TRUE(std::filesystem::exists(cache)) << "exit writes the cache";

    ASSERT_TRUE(host.Start({L"Dialmere.dll", L"Namestow.dll"}));
    CAddressDlg* view = CAddressDlg::GetAddressDlg();
    ASSERT_NE(view, nullptr);
    CBitmap* tool = nullptr;
    CBitmap* second = nullptr;
    CServiceManager::GetServiceManager()
        ->GetService(L"CAddressService")
        ->GetToolBitmap(tool, second);
    EXPECT_NE(tool, nullptr) << "the address book has its toolbar button";
    EXPECT_TRUE(view->IsWindowVisible()) << "the address book is the first view";
    CRect place;
    view->GetWindowRect(&place);
    EXPECT_EQ(place.Height(), 194);
    CSkinableFlatContactList& rows = view->GetContactList().GetFlatList();
    EXPECT_TRUE(rows.IsWindowVisible());
    // The rows are there at once, read from the cache, whether or not the store's read ended.
    EXPECT_EQ(rows.GetItemCount(), 2000);
    EXPECT_EQ(namestow::ContactName(rows.GetItemAt(0)), L"L10000, F10000");
    host.PumpUntil([] { return false; }, 200);
    const std::string shot = ::testing::TempDir() + "addressbook-from-cache.png";
    EXPECT_TRUE(host.SaveScreen(shot));
    // Rows of names on the list's white: some pixels of the upper area are dark text.
    const QImage screen = host.Screen();
    int dark = 0;
    for (int y = 30; y < 190; ++y)
        for (int x = 0; x < 220; ++x)
            dark += qGray(screen.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(dark, 200) << "the cached rows are drawn";
    ASSERT_TRUE(host.PumpUntil([] { return !CSkinableContactList::IsRefreshing(); }, 60000));
    EXPECT_EQ(rows.GetItemCount(), 2000);
    EXPECT_EQ(namestow::ContactName(rows.GetItemAt(1999)), L"L11999, F11999");
}
