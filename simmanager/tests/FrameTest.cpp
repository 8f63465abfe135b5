// The frame: menus translated item by item, the view toggles' check marks taken from the
// settings and saved with every toggle, and the hidden-contacts layout.

#include "CardvaleTestSupport.h"

#include "framework/Translator.h"

#include <fstream>

using namespace cardvaletest;

namespace {

// Repeats the key header so that the three flags land under the program's key whatever section the
// base text ends in.
std::wstring WithShown(bool sim, bool phone, bool contacts) {
    const auto flag = [](bool on) { return on ? L"dword:00000001" : L"dword:00000000"; };
    return SettingsText(L"99") + L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Cardvale]\n" +
           L"\"ShowSim\"=" + flag(sim) + L"\n\"ShowPhone\"=" + flag(phone) +
           L"\n\"ShowContacts\"=" + flag(contacts) + L"\n";
}

// This file's own suite, so that its cases can be run apart from the other files' ones.
class FrameTest : public CardvaleTest {};

} // namespace

TEST_F(FrameTest, TheViewMarksFollowTheSettingsAndEveryToggleSavesThem) {
    // The two cases are opposites, so each flag is checked both set and clear, and the toggles
    // below run in both directions.
    struct Case {
        bool sim, phone, contacts;
    };
    for (const Case c : {Case{true, false, true}, Case{false, true, false}}) {
        // Seeding has to come before the window opens, because the marks and the layout are
        // checked right after opening, with no command sent.
        Seed(WithShown(c.sim, c.phone, c.contacts));
        OpenConnected();
        EXPECT_EQ(frame->IsChecked(CMainFrame::ID_VIEW_SIM), c.sim);
        EXPECT_EQ(frame->IsChecked(CMainFrame::ID_VIEW_PHONE), c.phone);
        EXPECT_EQ(frame->IsChecked(CMainFrame::ID_VIEW_CONTACTS), c.contacts);
        EXPECT_EQ(::IsWindowVisible(View().Contacts().m_hWnd) != FALSE, c.contacts);
        CRect list;
        View().List().GetWindowRect(&list);
        // The contacts area costs the list 120 pixels of height: 250 without it, 130 with it.
        EXPECT_EQ(list.Height(), c.contacts ? 130 : 250);

        frame->SendMessage(WM_COMMAND, CMainFrame::ID_VIEW_CONTACTS, 0);
        EXPECT_EQ(frame->IsChecked(CMainFrame::ID_VIEW_CONTACTS), !c.contacts);
        View().List().GetWindowRect(&list);
        EXPECT_EQ(list.Height(), c.contacts ? 250 : 130);
        // Contacts and SIM are toggled but the phone is not, so the saved phone flag must still be
        // the seeded one.
        frame->SendMessage(WM_COMMAND, CMainFrame::ID_VIEW_SIM, 0);
        // A fresh object loads from the registry, so the checks see what the toggles saved and not
        // what the frame holds in memory.
        CProgramSettings saved;
        ASSERT_TRUE(saved.Load());
        EXPECT_EQ(saved.ShowSim, !c.sim);
        EXPECT_EQ(saved.ShowPhone, c.phone);
        EXPECT_EQ(saved.ShowContacts, !c.contacts);
        // Closes this case's window before the next one is seeded. The test framework calls
        // TearDown again after the body, so it has to bear a repeated call.
        TearDown();
    }
}

TEST_F(FrameTest, MenusAndCountersAreTranslatedFromTheProgramsLanguageFile) {
    // "Cardvale.lan" beside the program: key TAB text, UTF-8.
    const auto folder = Root() / "Program Files" / "Quorvane" / "Cardvale";
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the program opens.
    std::ofstream(folder / "Cardvale.lan") << "Edit\tBearbeiten\nMove to SIM\tZur SIM\n"
                                              "Sim: %d/%d\tSIM: %d von %d\n";
    Seed(SettingsText(L"99"));
    OpenConnected();
    CMenu* bar = frame->CommandBar().GetMenu();
    ASSERT_NE(bar, nullptr);
    CString text;
    // A submenu title is fetched by its position, counted from 0, while the items inside are found
    // by command id.
    bar->GetMenuString(1, text, MF_BYPOSITION);
    EXPECT_EQ(text, L"Bearbeiten");
    bar->GetMenuString(CPhonebookView::ID_MOVE_TO_SIM, text, MF_BYCOMMAND);
    EXPECT_EQ(text, L"Zur SIM");
    bar->GetMenuString(CPhonebookView::ID_MOVE_TO_PHONE, text, MF_BYCOMMAND);
    EXPECT_EQ(text, L"Move to Phone") << "untranslated keys stay";
    EXPECT_EQ(View().GetCounterText(MEMORYTYPE_SIM).Left(5), L"SIM: ");
}
