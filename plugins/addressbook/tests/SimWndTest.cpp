// The SIM list window over a SIM cache loaded from its file: the rows of SIM only or SIM and
// phone, the letter bar's cells as drawn, scrolling to a letter among the shown rows, sorting by
// the headers and the blinking while the reader runs.

#include "plugins/addressbook/SimWnd.h"
#include "plugins/addressbook/SimCacheFile.h"
#include "plugins/addressbook/SimData.h"

#include "platform/controls/HeaderCtrl.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

namespace {

constexpr DWORD kListStyle = 0x5000100D;

} // namespace

// Builds the chain from file to cache to window for every test. The six rows sit at cache
// positions 0 to 5, and those on the SIM are 1, 4 and 5, so a row number and a cache position
// differ as soon as the phone entries are hidden.
class SimWndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    void SetUp() override {
        CExtractorContactArray entries;
        // Stored sorted by name, as the cache saves them; phone entries among the SIM's.
        const struct {
            const wchar_t* name;
            const wchar_t* number;
            MEMORYTYPE memory;
        } rows[] = {{L"Adam", L"0701", MEMORYTYPE_PHONE},  {L"Bea", L"0702", MEMORYTYPE_SIM},
                    {L"Cecil", L"0703", MEMORYTYPE_PHONE}, {L"Dora", L"0704", MEMORYTYPE_PHONE},
                    {L"Erik", L"0705", MEMORYTYPE_SIM},    {L"Olle", L"+46706", MEMORYTYPE_SIM}};
        // The stored index starts at 1, while positions in the cache start at 0.
        int index = 1;
        for (const auto& row : rows)
            entries.Add(new CExtractorContact(row.name, row.number, index++, row.memory));
        // Saved before the cache is made, since the cache takes its entries from this file.
        ASSERT_TRUE(namestow::SaveSimCacheFile(L"\\sim.dat", entries));
        namestow::DeleteSimEntries(entries);
        ASSERT_TRUE(parent.CreateEx(0, nullptr, L"view", WS_POPUP | WS_VISIBLE, 0, 26, 240, 194,
                                    nullptr, nullptr));
        cache = std::make_unique<CSimData>(L"\\sim.dat");
        ASSERT_TRUE(
            cache->Create(nullptr, L"SimData", WS_CHILD, CRect(0, 0, 0, 0), &parent, 12345));
        ASSERT_TRUE(window.Create(&parent, CRect(0, 0, 240, 194), 1404, WS_CHILD | WS_VISIBLE,
                                  kListStyle, 32, true));
    }

    // The window goes before the cache it shows, and the parent last. A test may have reset the
    // cache already, and a second reset does nothing.
    void TearDown() override {
        window.DestroyWindow();
        cache.reset();
        parent.DestroyWindow();
    }

    CString NameOfRow(int row) {
        const int index = window.TranslateVirtualIndex(row);
        return index >= 0 ? cache->GetContact(index)->m_strName : CString(L"<none>");
    }

    // Gives -1 when no row has the focus.
    int FocusedRow() { return window.GetList().GetNextItem(-1, LVNI_FOCUSED); }

    // Declared first, so it is destroyed after the cache and the windows.
    platform::testing::TempDeviceRoot root;
    CWnd parent;
    std::unique_ptr<CSimData> cache;
    CSimWnd window;
};

TEST_F(SimWndTest, SimOnlyShowsTheSimEntriesInCacheOrder) {
    // The window was created showing both memories, so all six entries count before the filter is
    // set.
    EXPECT_EQ(window.GetList().GetItemCount(), 6);
    window.ShowPhone(false);
    ASSERT_EQ(window.GetList().GetItemCount(), 3);
    EXPECT_EQ(NameOfRow(0), L"Bea");
    EXPECT_EQ(NameOfRow(1), L"Erik");
    EXPECT_EQ(NameOfRow(2), L"Olle");
    // Three rows are shown, 0 to 2, so row 3 is the first one without an entry behind it.
    EXPECT_EQ(window.TranslateVirtualIndex(3), -1);
    const auto options = window.GetList().OptionsForImage(0);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[2].id, 40006u) << "SIM only offers SIM+Phone";
}

TEST_F(SimWndTest, LetterBarCellsAreTheDrawnOnes) {
    struct Case {
        int x;
        int tab;
    };
    // Borders at 27, 54, 81, 107, 133, 160, 187, 214: x / 26 would pick other tabs here.
    const Case cases[] = {{0, 0},   {27, 0},  {28, 1},  {54, 1},  {55, 2},  {104, 3},
                          {107, 3}, {108, 4}, {130, 4}, {133, 4}, {134, 5}, {160, 5},
                          {161, 6}, {187, 6}, {188, 7}, {214, 7}, {215, 8}, {239, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(CSimWnd::TabAt(CPoint(c.x, 5)), c.tab) << c.x;
}

TEST_F(SimWndTest, ScrollingToALetterLandsOnAShownRow) {
    window.ShowPhone(false);
    // "cde" once: the first shown name from "c" on is Erik, row 1 (cache position 4).
    window.ScrollToLetter(1, 0);
    EXPECT_EQ(FocusedRow(), 1);
    // Olle is at cache position 5 but in row 2, since the three phone entries are left out.
    window.ScrollToLetter(5, 0); // "o"
    EXPECT_EQ(FocusedRow(), 2);
    window.ScrollToLetter(8, 2); // "z": past every name, the last row
    EXPECT_EQ(FocusedRow(), 2);
}

TEST_F(SimWndTest, TapsOnTheBarScrollAndPressesCycleTheLetters) {
    // With both memories shown, rows and cache positions are the same: Cecil is 2, Dora 3 and Erik
    // 4.
    window.ShowPhone(true);
    // x 40 lies between the borders 27 and 54, in tab 1. Taps are injected in screen coordinates,
    // so the point is converted first.
    CPoint cde(40, 8);
    window.ClientToScreen(&cde);
    platform::ui::InjectTap(cde.x, cde.y); // c: Cecil
    // The tap is only handled when messages are pumped, so the focus must not be read before this.
    platform::ui::PumpMessages();
    EXPECT_EQ(FocusedRow(), 2);
    platform::ui::InjectTap(cde.x, cde.y); // d: Dora
    platform::ui::PumpMessages();
    EXPECT_EQ(FocusedRow(), 3);
    platform::ui::InjectTap(cde.x, cde.y); // e: Erik
    platform::ui::PumpMessages();
    EXPECT_EQ(FocusedRow(), 4);
    platform::ui::InjectTap(cde.x, cde.y); // c again
    platform::ui::PumpMessages();
    EXPECT_EQ(FocusedRow(), 2);
}

TEST_F(SimWndTest, HeaderTapsSortAndToggleTheDirection) {
    // Sends the window the notification a header tap would cause, so no header pixel has to be
    // hit. Only the code and the column are filled in.
    auto click = [&](int column) {
        NMHEADER header{};
        header.hdr.code = HDN_ITEMCLICK;
        header.iItem = column;
        window.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    };
    click(1);
    EXPECT_FALSE(window.IsSortedByName());
    EXPECT_TRUE(window.IsAscending());
    // '+' sorts before the digits, so "+46706" comes first. Reading it from the cache shows that a
    // header tap reorders the cache itself, not just the rows.
    EXPECT_EQ(cache->GetContact(0)->m_strNumber, L"+46706");
    click(1);
    EXPECT_FALSE(window.IsAscending());
    EXPECT_EQ(cache->GetContact(0)->m_strNumber, L"0705");
    click(0);
    EXPECT_TRUE(window.IsSortedByName());
    EXPECT_TRUE(window.IsAscending()) << "a name sort after a number sort starts ascending";
    EXPECT_EQ(cache->GetContact(0)->m_strName, L"Adam");
    click(0);
    EXPECT_EQ(cache->GetContact(0)->m_strName, L"Olle");
}

TEST_F(SimWndTest, HeadersBlinkWhileReadingAndTheRowsFollowTheCache) {
    window.SendMessage(CSimData::kCollecting, 0, 0);
    EXPECT_EQ(window.GetHeaderText(0), L"Reading");
    EXPECT_EQ(window.GetHeaderText(1), L"Data");
    // Each message flips the titles, so the second one brings the normal ones back and the third
    // starts over.
    window.SendMessage(CSimData::kCollecting, 0, 0);
    EXPECT_EQ(window.GetHeaderText(0), L"Name");
    window.SendMessage(CSimData::kCollecting, 0, 0);
    EXPECT_EQ(window.GetHeaderText(0), L"Reading");
    // Arrives while "Reading" is showing, so the end of the read must restore the titles by
    // itself.
    window.SendMessage(CSimData::kCollected, 0, 0);
    EXPECT_EQ(window.GetHeaderText(0), L"Name");
    EXPECT_EQ(window.GetHeaderText(1), L"Number");
}

TEST_F(SimWndTest, NumbersMatchWhateverFormEachSideWasWrittenIn) {
    CString name;
    // The dash is ignored and the leading 0 matches the stored "+46": both sides come down to 706.
    // The next lookup goes the other way, from "+46 705" to the stored "0705".
    EXPECT_TRUE(window.GetNameFromNumber(L"070-6", name));
    EXPECT_EQ(name, L"Olle");
    EXPECT_TRUE(window.GetNameFromNumber(L"+46 705", name));
    EXPECT_EQ(name, L"Erik");
    EXPECT_FALSE(window.GetNameFromNumber(L"0799", name));
}

TEST_F(SimWndTest, AWindowWhoseCacheIsGoneDoesNothing) {
    cache.reset();
    // The window outlives its cache here. It has to come back with no rows, and the lookup below
    // fails for a number that the cache used to hold.
    window.ReInit(true, true);
    EXPECT_EQ(window.GetList().GetItemCount(), 0);
    CString name;
    EXPECT_FALSE(window.GetNameFromNumber(L"0701", name));
    window.Refresh();
}
