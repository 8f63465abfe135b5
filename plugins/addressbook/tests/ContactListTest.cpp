// The contact list against a real contact store in a temporary device root: the first list
// shows the cache at once and the store after its background read, the last list writes the
// cache, numbers resolve to names, and store changes are read again.

#include "plugins/addressbook/SkinableContactList.h"
#include "plugins/addressbook/tests/BoxRecorder.h"

#include "framework/AppManager.h"

#include "platform/base/Error.h"
#include "platform/base/Path.h"
#include "platform/base/Registry.h"
#include "platform/gdi/DC.h"
#include "platform/gdi/GdiObject.h"
#include "platform/store/ContactStore.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowDC.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace contact_list_test {

namespace {

// Runs CSkinableContactList as a user session would: Seed fills the store, MakeList creates a list
// that loads the cache and starts its read, and PumpUntil(ReadDone) handles messages until the
// read is over. Destroying the last list writes the cache, so tests end a session by leaving a
// block or resetting the pointer. IsRefreshing is static and speaks for the lists together, not
// for one. Checks made before the first pump see what the list had at creation.
constexpr DWORD kListStyle = 0x5000504D;
// A device path; CacheFile turns it into the real path for the tests that read or write the file
// themselves.
const CString kCache = L"\\kv_new_adrbook.dat";

// Waiting for a read has to go through this loop, since the list's messages are handled only while
// it pumps. The guard keeps a read that never ends from hanging the test.
bool PumpUntil(const std::function<bool()>& condition, int guardMs = 20000) {
    for (int waited = 0; waited < guardMs; waited += 5) {
        platform::ui::PumpMessages();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Each line in fields must end with a line break, because the next "[contact]" is appended
// directly behind it.
std::wstring Contact(const std::wstring& first, const std::wstring& last,
                     const std::wstring& fields) {
    return L"[contact]\nFirstName=" + first + L"\nLastName=" + last + L"\n" + fields;
}

// Gives the name in shown order, not in store order. The row must exist, so the tests check the
// count first.
CString NameAt(CSkinableContactList& list, int row) {
    return namestow::ContactName(list.GetFlatList().GetItemAt(row));
}

} // namespace

class ContactListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    void SetUp() override {
        context = CAppManager::GetAppManager();
        savedRoot = context->m_hRegRoot;
        savedPath = context->m_strRegPath;
        context->m_hRegRoot = HKEY_LOCAL_MACHINE;
        context->m_strRegPath = L"Software\\Quorvane\\Kestrune GSM";
        ASSERT_TRUE(parent.CreateEx(0, nullptr, L"parent", WS_POPUP | WS_VISIBLE, 0, 26, 240, 194,
                                    nullptr, nullptr));
        // The handler keeps a reference to boxes, so TearDown takes it out while that vector still
        // exists.
        context->SetMessageHandler(new addressbooktest::BoxRecorder(boxes, IDOK));
    }

    // Lists are local to the tests and are gone by now, so the parent window outlives its
    // children.
    void TearDown() override {
        context->SetMessageHandler(nullptr);
        parent.DestroyWindow();
        context->m_hRegRoot = savedRoot;
        context->m_strRegPath = savedPath;
    }

    // Adds to what the store already holds: three contacts and a second call with one make four. A
    // bad text is reported with its line.
    void Seed(const std::wstring& text) {
        platform::store::ContactsTextError error;
        ASSERT_EQ(platform::store::LoadContactsText(text, &error), ERROR_SUCCESS) << error.line;
    }

    // The list shows its cache on creation and, when read is true, has its background read running
    // on return. With 511 the tests see their full set of contacts. The returned pointer controls
    // the list's end, which stops its read.
    std::unique_ptr<CSkinableContactList> MakeList(bool read = true, int filter = 511,
                                                   UINT id = 1402) {
        auto list = std::make_unique<CSkinableContactList>();
        EXPECT_TRUE(list->Create(&parent, CRect(0, 0, 240, 194), id, WS_CHILD | WS_VISIBLE,
                                 kListStyle, 32, kCache, filter, read, true));
        return list;
    }

    static bool ReadDone() { return !CSkinableContactList::IsRefreshing(); }

    std::filesystem::path CacheFile() const {
        return platform::HandheldToLinuxPath(kCache.GetString());
    }

    // Declared first and so destroyed last, after the members that may still use files below it.
    platform::testing::TempDeviceRoot root;
    CAppManager* context = nullptr;
    HKEY savedRoot = nullptr;
    CString savedPath;
    CWnd parent;
    std::vector<std::wstring> boxes;
};

TEST_F(ContactListTest, FirstStartReadsTheStoreAndExitWritesTheCacheShownAtOnceNextTime) {
    Seed(Contact(L"Carl", L"Berg", L"MobileTelephoneNumber=070 111\n") +
         Contact(L"Anna", L"Ek", L"BusinessTelephoneNumber=08-222\n") +
         Contact(L"Bo", L"Alm", L"HomeTelephoneNumber=031 333\nEmail1Address=bo@x.se\n"));
    {
        // The inner block ends this list, and with it the first session, before the cache file is
        // looked for.
        auto list = MakeList();
        EXPECT_EQ(list->GetFlatList().GetItemCount(), 0) << "no cache yet";
        ASSERT_TRUE(PumpUntil(ReadDone));
        ASSERT_EQ(list->GetFlatList().GetItemCount(), 3);
        // Rows are sorted by "Last, First", so Alm comes first although Carl Berg was seeded
        // first.
        EXPECT_EQ(NameAt(*list, 0), L"Alm, Bo");
        EXPECT_EQ(NameAt(*list, 1), L"Berg, Carl");
        EXPECT_EQ(NameAt(*list, 2), L"Ek, Anna");
    }
    ASSERT_TRUE(std::filesystem::exists(CacheFile()));

    // Another contact in the store: the next start shows the cached three before its read
    // ends, then all four.
    Seed(Contact(L"Dag", L"Ahl", L"MobileTelephoneNumber=0704\n"));
    auto list = MakeList();
    // Nothing has been pumped since creation, so these three can only come from the cache,
    // although the store already has four.
    EXPECT_EQ(list->GetFlatList().GetItemCount(), 3);
    EXPECT_EQ(NameAt(*list, 0), L"Alm, Bo");
    ASSERT_TRUE(PumpUntil(ReadDone));
    ASSERT_EQ(list->GetFlatList().GetItemCount(), 4);
    EXPECT_EQ(NameAt(*list, 0), L"Ahl, Dag");
}

TEST_F(ContactListTest, NumbersResolveToNamesInEveryWrittenForm) {
    Seed(Contact(L"Anna", L"Ek", L"MobileTelephoneNumber=+46 70 123 45 67\n") +
         Contact(L"Bo", L"Alm", L"HomeTelephoneNumber=031 333\n") +
         Contact(L"Cia", L"Berg",
                 L"BusinessTelephoneNumber=031 333\nHomeTelephoneNumber=031 333\n") +
         Contact(L"Dan", L"Ok", L"BusinessTelephoneNumber=08 555\n") +
         // Digits of another contact's address must not make Dan's number look shared.
         Contact(L"Eva", L"Ny", L"Email1Address=08555@x.se\n"));
    auto list = MakeList();
    ASSERT_TRUE(PumpUntil(ReadDone));

    CString name;
    EXPECT_TRUE(list->GetNameFromNumber(L"070-1234567", name));
    EXPECT_EQ(name, L"Ek, Anna");
    EXPECT_TRUE(list->GetNameFromNumber(L"+46701234567", name));
    EXPECT_EQ(name, L"Ek, Anna");
    // A preset text shows that a failed lookup leaves the caller's name alone.
    name = L"unchanged";
    // This form compacts to 46701234567, while Anna's number compacts to 701234567, so they do not
    // match.
    EXPECT_FALSE(list->GetNameFromNumber(L"0046701234567", name)) << "00 keeps the country code";
    EXPECT_EQ(name, L"unchanged");

    // True with an empty name means the number is known but shared; an unknown number gives false
    // instead.
    EXPECT_TRUE(list->GetNameFromNumber(L"031-333", name));
    EXPECT_EQ(name, L"") << "a shared number has no one name";
    CStringList names;
    EXPECT_TRUE(list->GetNameListFromNumber(L"+46 31 333", names));
    // Three entries match, one of Bo's and two of Cia's, but the list holds a contact once.
    EXPECT_EQ(names.GetCount(), 2);

    EXPECT_TRUE(list->GetNameFromNumber(L"08555", name));
    EXPECT_EQ(name, L"Ok, Dan");
}

TEST_F(ContactListTest, DamagedCacheShowsNothingUntilTheReadEndsAndIsWrittenSoundAtExit) {
    Seed(Contact(L"Anna", L"Ek", L"MobileTelephoneNumber=0701\n"));
    {
        // The block closes the file, so its bytes are on disk before the list opens it.
        std::ofstream out(CacheFile(), std::ios::binary);
        // The header promises two records, and the first length says 40000 bytes where just five
        // follow.
        const int header[2] = {-3, 2};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        const unsigned short length = 40000;
        out.write(reinterpret_cast<const char*>(&length), sizeof length);
        out << "short";
    }
    {
        auto list = MakeList();
        EXPECT_EQ(list->GetFlatList().GetItemCount(), 0);
        ASSERT_TRUE(PumpUntil(ReadDone));
        EXPECT_EQ(list->GetFlatList().GetItemCount(), 1);
    }
    // Read directly after the list is gone, to see what its end wrote in place of the damaged
    // bytes.
    std::ifstream in(CacheFile(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<tagCONTACT*> records;
    ASSERT_TRUE(namestow::ReadContactCache(bytes, records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(namestow::ContactName(records[0]), L"Ek, Anna");
    // Records from ReadContactCache belong to the caller.
    namestow::FreeContact(records[0]);
}

TEST_F(ContactListTest, AStoreChangeDuringAReadIsReadOnceMoreAfterIt) {
    Seed(Contact(L"Anna", L"Ek", L"MobileTelephoneNumber=0701\n"));
    auto list = MakeList();
    // The notification below tests the right case only while the first read still runs.
    ASSERT_TRUE(CSkinableContactList::IsRefreshing());
    // A change notification arriving while that read runs.
    list->SendMessage(0x406, 0, 0);
    ASSERT_TRUE(PumpUntil(ReadDone));
    Seed(Contact(L"Bo", L"Alm", L"MobileTelephoneNumber=0702\n"));
    // The test asks for no refresh here; the list has to notice the changed store by itself.
    ASSERT_TRUE(PumpUntil([&] { return list->GetFlatList().GetItemCount() == 2; }));
    CString name;
    EXPECT_TRUE(list->GetNameFromNumber(L"0702", name));
    EXPECT_EQ(name, L"Alm, Bo");
}

TEST_F(ContactListTest, RefreshWhileReadingIsRefusedWithTheMessageOnlyWhenAsked) {
    Seed(Contact(L"Anna", L"Ek", L"MobileTelephoneNumber=0701\n"));
    auto list = MakeList();
    ASSERT_TRUE(CSkinableContactList::IsRefreshing());
    // True asks for silence and false for a message. Both calls are refused, but only the second
    // may add a box.
    EXPECT_FALSE(list->RefreshList(true));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(list->RefreshList(false));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], L"List is currently refreshing. Try again.");
    ASSERT_TRUE(PumpUntil(ReadDone));
    // Accepted once the read has ended, so the refusal does not outlast it.
    EXPECT_TRUE(list->RefreshList(false));
    ASSERT_TRUE(PumpUntil(ReadDone));
}

TEST_F(ContactListTest, WithoutReadingContactsNothingIsReadOrShown) {
    Seed(Contact(L"Anna", L"Ek", L"MobileTelephoneNumber=0701\n"));
    auto list = MakeList(false);
    EXPECT_FALSE(CSkinableContactList::IsRefreshing());
    // Returns true although no read starts: with contact reading off there is nothing to refuse.
    EXPECT_TRUE(list->RefreshList(false));
    EXPECT_FALSE(CSkinableContactList::IsRefreshing());
    EXPECT_EQ(list->GetFlatList().GetItemCount(), 0);
}

TEST_F(ContactListTest, FiltersShareTheRecordsAndPickTheTagThatPasses) {
    Seed(Contact(L"Anna", L"Ek", L"MobileTelephoneNumber=0701\n") +
         Contact(L"Bo", L"Alm", L"BusinessTelephoneNumber=08 1\nMobileTelephoneNumber=0702\n") +
         Contact(L"Cia", L"Berg", L"HomeTelephoneNumber=031 3\n"));
    auto list = MakeList();
    ASSERT_TRUE(PumpUntil(ReadDone));
    EXPECT_EQ(list->GetFlatList().GetItemCount(), 3);
    // The filter is a bit mask over the entries: 2 is bit 1, the mobile number, and 511 sets bits
    // 0 to 8. Cia has just a home number and drops out.
    list->ChangeFilter(2); // mobile numbers only
    ASSERT_EQ(list->GetFlatList().GetItemCount(), 2);
    EXPECT_EQ(NameAt(*list, 0), L"Alm, Bo");
    // Bo's default is his work number; the mobile filter shows his mobile number's tag.
    EXPECT_EQ(list->GetFlatList().ShownEntry(0), 1);
    // No read runs in between, so Cia's return shows that the filter hid her record and did not
    // discard it.
    list->ChangeFilter(511);
    EXPECT_EQ(list->GetFlatList().GetItemCount(), 3);
}

TEST_F(ContactListTest, AListDestroyedWhileItsReaderRunsLeavesNothingRunning) {
    std::wstring many;
    // Enough contacts to keep the first read busy until its list is destroyed.
    for (int i = 0; i < 300; ++i)
        many += Contact(L"P" + std::to_wstring(i), L"Q",
                        L"MobileTelephoneNumber=07" + std::to_wstring(i) + L"\n");
    Seed(many);
    auto first = MakeList();
    // A second child of the same parent, so it gets its own id.
    auto second = MakeList(true, 511, 1403);
    ASSERT_TRUE(CSkinableContactList::IsRefreshing());
    // The read is stopped with its list, not waited for; the list left reads again itself.
    first.reset();
    ASSERT_TRUE(PumpUntil(ReadDone));
    // The full number shows that the second list does not settle for what the interrupted read had
    // gathered.
    EXPECT_EQ(second->GetFlatList().GetItemCount(), 300);
    second.reset();
    auto third = MakeList();
    // Destroyed right after creation and with no pumping before the check, so the list's own end
    // must stop the reader.
    third.reset();
    EXPECT_FALSE(CSkinableContactList::IsRefreshing());
}

TEST_F(ContactListTest, NamesTooLongForTheirRoomEndInDotsAndATooNarrowRoomKeepsOnlyTheDots) {
    // Created without reading, since the test needs only its window and drawing code.
    auto list = MakeList(false);
    CSkinableFlatContactList& flat = list->GetFlatList();
    CClientDC screen(&flat);
    const CString name = L"Andersson-Lindqvist, Anna-Karin";
    // What ClipDraw drew, against the text the test expects drawn the plain way, pixel by pixel.
    auto drawn = [&](const std::function<void(CDC&, const CRect&)>& draw, int width) {
        CDC dc;
        dc.CreateCompatibleDC(&screen);
        CBitmap bitmap;
        bitmap.CreateCompatibleBitmap(&screen, 120, 16);
        CBitmap* old = dc.SelectObject(&bitmap);
        // A new bitmap has no defined content; without the white ground two equal drawings could
        // differ.
        dc.FillSolidRect(0, 0, 120, 16, RGB(255, 255, 255));
        dc.SetBkMode(TRANSPARENT);
        draw(dc, CRect(0, 0, width, 16));
        std::vector<COLORREF> pixels;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 120; ++x)
                pixels.push_back(dc.GetPixel(x, y));
        // A bitmap must not be deleted while a DC has it selected, so the old one goes back before
        // the locals are destroyed.
        dc.SelectObject(old);
        return pixels;
    };
    auto plain = [&](const CString& text, int width) {
        return drawn(
            [&](CDC& dc, const CRect& room) {
                // DrawText takes a rectangle it may change, so it gets a copy.
                CRect area(room);
                dc.DrawText(text, &area, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            },
            width);
    };
    auto clipped = [&](const CString& text, int width) {
        return drawn([&](CDC& dc, const CRect& room) { flat.ClipDraw(&dc, text, room); }, width);
    };
    // The longest beginning of the name that fits with "..." behind it.
    CDC measure;
    measure.CreateCompatibleDC(&screen);
    CString fitting = name;
    // Drops one character at a time until the rest and the dots fit in 60 pixels; the + 3 counts
    // the dots in the measured length.
    while (!fitting.IsEmpty() &&
           measure.GetTextExtent(fitting + L"...", fitting.GetLength() + 3).cx > 60)
        fitting = fitting.Left(fitting.GetLength() - 1);
    // Together with the next check this makes sure the name is really cut at 60 pixels but not to
    // nothing; otherwise the comparison would prove little.
    ASSERT_FALSE(fitting.IsEmpty());
    ASSERT_LT(fitting.GetLength(), name.GetLength());
    EXPECT_EQ(clipped(name, 60), plain(fitting + L"...", 60));
    // A name that fits is drawn whole; a room too narrow for anything shows only the dots.
    EXPECT_EQ(clipped(L"Ek, Bo", 100), plain(L"Ek, Bo", 100));
    // Not even the dots fit in two pixels, so they are cut at the room's edge as plain drawing
    // cuts them.
    EXPECT_EQ(clipped(name, 2), plain(L"...", 2));
    // An empty text draws nothing, even in a room without width: the dots stand for removed
    // characters, and here none were removed.
    EXPECT_EQ(clipped(L"", 0), plain(L"", 0));
}

} // namespace contact_list_test
