// The add-contact form as the other plug-ins use it: allocated, prefilled, created as a child,
// laid out, then saved into the real contact store (or refused, with the store's message).

#include "plugins/addressbook/AddConDlg.h"
#include "plugins/addressbook/tests/BoxRecorder.h"

#include "framework/AppManager.h"

#include "platform/base/Error.h"
#include "platform/base/TextCodec.h"
#include "platform/store/ContactStore.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowDC.h"

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <cstdlib>
#include <filesystem>

using platform::store::ContactProperty;

namespace {

// The pixel rows checked here were measured in DejaVu Sans.
const bool pinnedFace = [] {
    // Runs during static initialisation, before any test creates a window or asks for a font. The
    // returned value serves only to give the call a place to run.
    setenv("KV_FONT_FAMILY", "DejaVu Sans", 1);
    return true;
}();

constexpr UINT kPhone = 902;
constexpr UINT kCompany = 901;
constexpr UINT kEmail = 903;
constexpr UINT kStreet = 906;
constexpr UINT kZip = 907;
constexpr UINT kCity = 908;

// The contacts of the store, in folder order.
std::vector<platform::store::Contact> Contacts() {
    // Reads through a store session of its own, so the tests see what was really saved and not
    // what the form holds. A failed logon gives an empty list, just as an empty folder does.
    auto store = platform::store::ContactStore::Create();
    std::vector<platform::store::Contact> contacts;
    if (store->Logon() != ERROR_SUCCESS)
        return contacts;
    platform::store::ContactFolder folder;
    store->GetDefaultFolder(platform::store::kFolderContacts, folder);
    long count = 0;
    folder.Count(count);
    // Folder items are numbered from 1, so the loop includes count itself.
    for (long i = 1; i <= count; ++i) {
        platform::store::Contact contact;
        if (folder.Item(i, contact) == ERROR_SUCCESS)
            contacts.push_back(contact);
    }
    store->Logoff();
    return contacts;
}

} // namespace

class AddConDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    void SetUp() override {
        // The recorder adds the text of each message box to boxes and answers Yes, so no test
        // waits for a user. A test that needs another answer installs its own recorder before
        // saving.
        CAppManager::GetAppManager()->SetMessageHandler(
            new addressbooktest::BoxRecorder(boxes, IDYES));
        ASSERT_TRUE(parent.CreateEx(0, nullptr, L"view", WS_POPUP | WS_VISIBLE, 0, 26, 240, 194,
                                    nullptr, nullptr));
    }

    // The form goes before its parent, while its pointer is still good, since destroying the
    // parent would take its child windows along. The handler is removed last, so a box raised
    // during the teardown still reaches the recorder, and it is gone before boxes is.
    void TearDown() override {
        if (form != nullptr && form->m_hWnd)
            form->DestroyWindow();
        parent.DestroyWindow();
        CAppManager::GetAppManager()->SetMessageHandler(nullptr);
    }

    // The calling order of the plug-ins that use the form.
    void Open(const CString& number, const CString& name) {
        // The number and name are set before Create, so they are ready when the controls are
        // filled. A failing ASSERT_TRUE here leaves only Open, not the test that called it.
        form = new CAddConDlg;
        form->SetPhonenumber(number);
        form->SetName(name);
        ASSERT_TRUE(form->Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 240, 193), &parent,
                                 CAddConDlg::kTemplate));
        form->OnInitialUpdate();
        form->ShowWindow(SW_SHOW);
    }

    // Sets the text directly, without key strokes or a change of focus, so what happens on leaving
    // a field has to be brought about separately.
    void Type(UINT id, const wchar_t* text) { form->GetField(id).SetWindowText(text); }

    platform::testing::TempDeviceRoot root;
    CWnd parent;
    CAddConDlg* form = nullptr; // a window: freed with it
    std::vector<std::wstring> boxes;
};

TEST_F(AddConDlgTest, PrefilledFormSavesOneContactWithTheChosenTypes) {
    // The name has six words: the first four fill title, first, middle and last name, and the
    // remaining two share the suffix as "Jr PhD". The spaces before the number, and before the
    // street below, must be gone in the saved contact.
    Open(L"  +46 70 123 45 67", L"Dr Anna Maria Ek Jr PhD");
    const CStringArray& parts = form->GetNameParts();
    ASSERT_EQ(parts.GetSize(), 5);
    EXPECT_EQ(parts[0], L"Dr");
    EXPECT_EQ(parts[1], L"Anna");
    EXPECT_EQ(parts[2], L"Maria");
    EXPECT_EQ(parts[3], L"Ek");
    EXPECT_EQ(parts[4], L"Jr PhD");
    form->GetPhoneType().SetCurSel(3);   // "Mobile tel:"
    form->GetAddressType().SetCurSel(1); // "Home addr:"
    Type(kCompany, L"Kestrune");
    Type(kEmail, L"anna@example.se");
    Type(kStreet, L" Storgatan 1");
    Type(kZip, L"111 22");
    Type(kCity, L"Stockholm");
    // SendMessage returns after the command is handled, so the boxes and the store can be checked
    // at once. The form is hidden by then but still exists, and TearDown destroys it.
    form->SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(boxes, (std::vector<std::wstring>{L"Save Contact?"}));
    EXPECT_FALSE(form->IsWindowVisible());

    const auto contacts = Contacts();
    ASSERT_EQ(contacts.size(), 1u);
    const auto& c = contacts[0];
    EXPECT_EQ(c.Get(ContactProperty::Title), L"Dr");
    EXPECT_EQ(c.Get(ContactProperty::FirstName), L"Anna");
    EXPECT_EQ(c.Get(ContactProperty::MiddleName), L"Maria");
    EXPECT_EQ(c.Get(ContactProperty::LastName), L"Ek");
    EXPECT_EQ(c.Get(ContactProperty::Suffix), L"Jr PhD");
    EXPECT_EQ(c.Get(ContactProperty::MobileTelephoneNumber), L"+46 70 123 45 67");
    // The number must be stored under the chosen type only, not under the business number as well.
    EXPECT_EQ(c.Get(ContactProperty::BusinessTelephoneNumber), L"");
    EXPECT_EQ(c.Get(ContactProperty::CompanyName), L"Kestrune");
    EXPECT_EQ(c.Get(ContactProperty::Email1Address), L"anna@example.se");
    EXPECT_EQ(c.Get(ContactProperty::HomeAddressStreet), L"Storgatan 1");
    EXPECT_EQ(c.Get(ContactProperty::HomeAddressPostalCode), L"111 22");
    EXPECT_EQ(c.Get(ContactProperty::HomeAddressCity), L"Stockholm");
}

TEST_F(AddConDlgTest, AnEmptyFormStoresAnUnnamedBusinessContact) {
    Open(L"", L"");
    form->SendMessage(WM_COMMAND, IDOK, 0);
    const auto contacts = Contacts();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].Get(ContactProperty::FirstName), L"Unnamed");
    EXPECT_EQ(contacts[0].Get(ContactProperty::LastName), L"");
    EXPECT_EQ(contacts[0].Get(ContactProperty::BusinessTelephoneNumber), L"");
}

TEST_F(AddConDlgTest, NamesSplitByTheirWordCount) {
    struct Case {
        const wchar_t* name;
        std::array<const wchar_t*, 5> parts;
    };
    // One word is a first name, two are first and last, three add a middle name and four a title.
    // From the fifth word on, the rest goes into the last part. Runs of spaces count as one
    // separator. With a comma, the text before it is the last name and all the text after it the
    // first name, so "Anna Maria" is not split there.
    const Case cases[] = {
        {L"", {L"", L"", L"", L"", L""}},
        {L"Anna", {L"", L"Anna", L"", L"", L""}},
        {L" Anna   Ek ", {L"", L"Anna", L"", L"Ek", L""}},
        {L"Anna Maria Ek", {L"", L"Anna", L"Maria", L"Ek", L""}},
        {L"Dr Anna Maria Ek", {L"Dr", L"Anna", L"Maria", L"Ek", L""}},
        {L"w1 w2 w3 w4 w5 w6", {L"w1", L"w2", L"w3", L"w4", L"w5 w6"}},
        // The contact list's "Last, First" form, as callers pass a known caller's name.
        {L"Berg, Anna", {L"", L"Anna", L"", L"Berg", L""}},
        {L"von Berg,  Anna Maria", {L"", L"Anna Maria", L"", L"von Berg", L""}},
        {L"Berg,", {L"", L"", L"", L"Berg", L""}},
    };
    for (const Case& c : cases) {
        CStringArray parts;
        CNameEdit::SplitByCount(c.name, parts);
        ASSERT_EQ(parts.GetSize(), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(parts[i], c.parts[i]) << platform::ToUtf8(c.name) << " part " << i;
    }
    CStringArray parts;
    CNameEdit::SplitByCount(L"Anna Ek", parts);
    // Compose leaves out empty parts with their spaces, so the unused middle name does not put two
    // spaces between "Anna" and "Berg".
    parts[3] = L"Berg";
    EXPECT_EQ(CNameEdit::Compose(parts), L"Anna Berg");
}

TEST_F(AddConDlgTest, AnsweringNoWritesNothing) {
    CAppManager::GetAppManager()->SetMessageHandler(new addressbooktest::BoxRecorder(boxes, IDNO));
    Open(L"0701", L"Anna");
    form->SendMessage(WM_COMMAND, IDOK, 0);
    // Answering No closes the form just as saving does; only the store tells the two apart.
    EXPECT_FALSE(form->IsWindowVisible());
    EXPECT_TRUE(Contacts().empty());
}

TEST_F(AddConDlgTest, AStoreThatCannotBeOpenedIsReportedAndNothingIsWritten) {
    // The object store's file taken by a folder: the store cannot be opened at all.
    std::filesystem::create_directories(root.path() / "objectstore.db");
    // The form opens normally although the store is blocked, because the failure shows only when
    // saving.
    Open(L"0701", L"Anna");
    form->SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(form->IsWindowVisible());
    // Other messages may come between the logon failure and the last one, so only the first two
    // and the final box are fixed.
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], L"Save Contact?");
    EXPECT_EQ(boxes[1], L"Could not log on to poom.");
    EXPECT_EQ(boxes.back(), L"Could not create poom contact.");
}

TEST_F(AddConDlgTest, TheFormIsDrawnFlat) {
    Open(L"+46 70 123 45 67 89 00 11 22 33 44", L"Anna Ek");
    Type(kEmail, L"anna.maria.ek.the.longest@example.se");
    // Lets pending paint messages run first, as the pixels below are read from the screen.
    platform::ui::PumpMessages();
    const std::string shot = ::testing::TempDir() + "addcontact-form.png";
    EXPECT_TRUE(platform::ui::SaveScreenshot(shot.c_str()));
    const QImage screen = platform::ui::GrabScreen();
    // The form's client corner in screen coordinates. The positions checked below are relative to
    // the form, and at() adds this offset.
    CPoint origin(0, 0);
    form->ClientToScreen(&origin);
    const QRgb window = [] {
        // A COLORREF keeps red in its lowest byte and a QRgb keeps blue there, so the colour is
        // rebuilt channel by channel. qRgb also sets full alpha, which is why at() forces the
        // alpha bits on.
        const COLORREF c = GetSysColor(COLOR_WINDOW);
        return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }();
    auto at = [&](int x, int y) { return screen.pixel(origin.x + x, origin.y + y) | 0xFF000000u; };
    auto dark = [&](int x, int y) { return qGray(at(x, y)) < 100; };

    // No frame anywhere: the outer rows of the combos, edits and labels are the window colour.
    for (int top : {5, 25, 45, 65, 85, 105, 125, 145, 165})
        for (int x = 0; x < 225; ++x) {
            if (x >= 219 && top == 5)
                continue; // the name field's button
            ASSERT_EQ(at(x, top), window) << "x " << x << " row " << top;
            // Rows are 16 pixels high and 20 apart: the first covers 5 to 20, so top + 15 is its
            // last pixel row and the line below it falls on 21.
            ASSERT_EQ(at(x, top + 15), window) << "x " << x << " row " << top;
        }
    // A line under each field shows where it is.
    const QRgb line = [] {
        const COLORREF c = GetSysColor(COLOR_BTNSHADOW);
        return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }();
    for (int top : {5, 25, 45, 65, 85, 105, 125, 145, 165})
        for (int x = 73; x < 225; ++x)
            ASSERT_EQ(at(x, top + 16), line) << "x " << x << " under row " << top;
    EXPECT_EQ(at(72, 21), window) << "labels have no line";
    // The combos' small arrows sit at the right, centred on the row.
    for (int top : {85, 125}) {
        // Counts dark pixels in the strip 9 wide and 16 high at the right end of the combo. Too
        // few would mean no arrow, too many a full button face.
        int arrow = 0;
        for (int y = top; y < top + 16; ++y)
            for (int x = 63; x < 72; ++x)
                arrow += dark(x, y) ? 1 : 0;
        EXPECT_GE(arrow, 5) << "row " << top;
        EXPECT_LE(arrow, 20) << "a small arrow, not a button, row " << top;
    }

    // An edit without the focus shows the end of its text.
    CClientDC dc(&form->GetField(kEmail));
    // A fresh device context does not have the edit's font selected, so the widths would not match
    // the drawn text without this.
    dc.SelectObject(reinterpret_cast<HFONT>(form->GetField(kEmail).SendMessage(WM_GETFONT)));
    const CString email = L"anna.maria.ek.the.longest@example.se";
    const CString shown = CFlatEdit::FitFromEnd(dc, email, 150);
    ASSERT_FALSE(shown.IsEmpty());
    ASSERT_LT(shown.GetLength(), email.GetLength());
    EXPECT_EQ(email.Right(shown.GetLength()), shown);
    EXPECT_LE(dc.GetTextExtent(shown).cx, 150);
    // One more character from the left would pass 150 pixels, which proves that the longest
    // fitting ending was chosen. Text that fits comes back whole, and a width of 0 gives an empty
    // string.
    EXPECT_GT(dc.GetTextExtent(email.Right(shown.GetLength() + 1)).cx, 150);
    EXPECT_EQ(CFlatEdit::FitFromEnd(dc, L"Ek", 150), L"Ek");
    EXPECT_EQ(CFlatEdit::FitFromEnd(dc, email, 0), L"");
}

// Leaving a field upper-cases its first letter, as names and places start; an e-mail address
// is kept as typed.
TEST_F(AddConDlgTest, LeavingAFieldCapitalisesItButNotTheEmailAddress) {
    Open(L"0701", L"Anna");
    for (UINT id : {kCompany, kEmail}) {
        // The field takes the focus before its text is set and loses it to the city field
        // afterwards. The capital letter comes from that loss of focus, so the text must be in
        // place by then.
        form->GetField(id).SetFocus();
        Type(id, id == kEmail ? L"anna@example.se" : L"kestrune");
        form->GetField(kCity).SetFocus();
    }
    CString company, email;
    form->GetField(kCompany).GetWindowText(company);
    form->GetField(kEmail).GetWindowText(email);
    EXPECT_EQ(company, L"Kestrune");
    EXPECT_EQ(email, L"anna@example.se");
}
