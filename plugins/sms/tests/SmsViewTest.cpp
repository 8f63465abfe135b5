// What the user sees of the SMS folders in the box: the rows' pictures for received, sent and
// high-priority messages, the folders' pictures in the selector and the chooser, and the detail
// view's copy, cut, paste and undo buttons following the body.

#include "plugins/sms/tests/SmsHostFixture.h"

#include "plugins/sms/SmsDisplay.h"
#include "plugins/sms/SmsModule.h"
#include "plugins/sms/widgets/FlatToolbar.h"

#include "outside/facadel/FlatButton.h"
#include "outside/wkf/SkinDropTree.h"
#include "platform/gdi/GdiObject.h"
#include "platform/ui/Clipboard.h"

#include <QColor>

using namespace smstest;

namespace {

// The pictures' own colours: the received arrow, the sent arrow, "High prio".
const QColor kReceivedArrow(0x20, 0x8A, 0x30);
const QColor kSentArrow(0x24, 0x58, 0xC8);
const QColor kPriorityMark(0xC0, 0x28, 0x28);

std::wstring ClipboardText() {
    std::wstring text;
    if (!OpenClipboard(nullptr))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT))
        text = static_cast<const wchar_t*>(data);
    CloseClipboard();
    return text;
}

} // namespace

class SmsViewTest : public SmsHostFixture {
protected:
    void StartWithMessages() {
        for (const char* text : {"one", "two", "three"})
            ASSERT_EQ(handheld.Sim().Ctl(std::string("sms text +46701112233 ") + text), "");
        Start();
        ASSERT_TRUE(host.PumpUntil([&] { return Received()->GetItemCount() == 3; }, kSendGuard));
        ASSERT_TRUE(host.PumpUntil([] { return !Sms()->IsBusy(); }));
    }
    CSmsSubItemFolder* Received() { return Sms()->GetDialogue()->GetFolder(kSmsFolderReceived); }
    CBoxDlg* Box() { return Sms()->GetDialogue()->GetBox(); }
    void Show(CSmsSubItemFolder* folder) {
        Box()->SwitchToFolder(folder);
        CUIManager::m_uimanager->SwitchView(L"CBoxService");
        host.Pump();
    }
    void Save(const std::string& file) {
        const char* folder = std::getenv("KV_TEST_SCREENSHOTS");
        const std::filesystem::path where =
            folder != nullptr ? std::filesystem::path(folder) : handheld.Root();
        EXPECT_TRUE(host.SaveScreen((where / file).string()));
    }
    // Which of the colours the icon column of a row shows.
    bool RowShows(int row, const QColor& colour) {
        const QImage screen = host.Screen();
        CRect list;
        Box()->GetListCtrl()->GetWindowRect(&list);
        const int top = list.top + row * Received()->GetItemHeight();
        for (int y = top; y < top + Received()->GetItemHeight(); ++y)
            for (int x = list.left; x < list.left + 22; ++x)
                if (screen.valid(x, y) && screen.pixelColor(x, y) == colour)
                    return true;
        return false;
    }
    CSmsDisplay* OpenFirstRow() {
        Show(Received());
        CRect list;
        Box()->GetListCtrl()->GetWindowRect(&list);
        host.Tap(list.left + 60, list.top + 16);
        auto* display =
            dynamic_cast<CSmsDisplay*>(Box()->GetDlgItem(static_cast<int>(CSmsDlg::kDetailId)));
        return display != nullptr && display->IsWindowVisible() ? display : nullptr;
    }
    static bool Active(CSmsDisplay* display, UINT command) {
        CFlatButton* button = display->GetToolbar()->GetButton(command);
        return button != nullptr && button->IsActive();
    }
    void Click(CSmsDisplay* display, UINT command) {
        display->SendMessage(WM_COMMAND, command, 0);
        host.Pump();
    }
    // A pen released over the body, as the body reports it to the view.
    void Release(CSmsDisplay* display) {
        display->GetBody()->SendMessage(WM_LBUTTONUP, 0, 0);
        host.Pump();
    }
};

TEST_F(SmsViewTest, RowsAndFoldersShowTheirPictures) {
    StartWithMessages();
    // The newest message marked "High prio".
    CSmsItem marked = *static_cast<CSmsItem*>(Received()->GetItem(0));
    marked.m_nFlags |= kSmsHighPriority;
    for (SmsPartRecord& part : marked.m_parts)
        part.flags = marked.m_nFlags;
    ASSERT_TRUE(Sms()->GetStore().UpdateItem(marked));
    ASSERT_TRUE(host.PumpUntil([&] {
        return static_cast<CSmsItem*>(Received()->GetItem(0))->m_nFlags & kSmsHighPriority;
    }));
    Show(Received());
    Save("sms-rows.png");
    for (int row = 0; row < 3; ++row) {
        EXPECT_TRUE(RowShows(row, kReceivedArrow)) << "row " << row;
        EXPECT_FALSE(RowShows(row, kSentArrow)) << "row " << row;
        EXPECT_EQ(RowShows(row, kPriorityMark), row == 0) << "row " << row;
    }

    // Every folder but the root has a picture and its mask for the selector.
    Sms()->GetDialogue()->UpdateFolders();
    for (WORD id : {kSmsFolderSent, kSmsFolderReceived, kSmsFolderOutbox, kSmsFolderNotSent}) {
        CBitmap image;
        CBitmap mask;
        ASSERT_TRUE(Sms()->GetDialogue()->GetFolder(id)->GetBoxImage(image, mask)) << id;
        BITMAP info{};
        ASSERT_TRUE(image.GetBitmap(&info));
        EXPECT_EQ(info.bmWidth, 16);
        EXPECT_EQ(info.bmHeight, 16);
        ASSERT_TRUE(mask.GetBitmap(&info));
        EXPECT_EQ(info.bmWidth, 16);
    }
    CBitmap image;
    CBitmap mask;
    EXPECT_FALSE(Sms()->GetDialogue()->GetRoot()->GetBoxImage(image, mask));
    // The chooser's rows: Sent SMS, Received SMS and a user folder's picture.
    CImageList* chooserImages = Sms()->GetDialogue()->GetChooser()->GetImageList(LVSIL_SMALL);
    ASSERT_NE(chooserImages, nullptr);
    EXPECT_EQ(chooserImages->GetImageCount(), 3);

    Box()->GetFolderSelector()->DropDown(TRUE);
    host.Pump();
    Save("sms-folders.png");
    Box()->GetFolderSelector()->DropDown(FALSE);
    host.Pump();
}

// The body is read-only: copy follows the selection and puts it on the clipboard; cut, paste
// and undo stay inactive. Made editable, they follow their rules and act on the body.
TEST_F(SmsViewTest, TheDetailViewsEditButtonsFollowTheBody) {
    StartWithMessages();
    CSmsDisplay* display = OpenFirstRow();
    ASSERT_NE(display, nullptr);
    CPPRichInk* body = display->GetBody();
    const CString text = body->GetText();
    ASSERT_GE(text.GetLength(), 3);
    for (UINT command :
         {CSmsDisplay::kCut, CSmsDisplay::kCopy, CSmsDisplay::kPaste, CSmsDisplay::kUndo})
        EXPECT_FALSE(Active(display, command)) << command;

    body->SetFocus();
    body->SetSel(0, 3);
    Release(display);
    EXPECT_TRUE(Active(display, CSmsDisplay::kCopy));
    EXPECT_FALSE(Active(display, CSmsDisplay::kCut)) << "read-only";
    Click(display, CSmsDisplay::kCopy);
    EXPECT_EQ(ClipboardText(), std::wstring(text.Left(3).GetString()));
    display->SetFocus();
    body->SetFocus();
    host.Pump();
    EXPECT_FALSE(Active(display, CSmsDisplay::kPaste)) << "read-only, though text waits";
    EXPECT_FALSE(Active(display, CSmsDisplay::kUndo));
    Click(display, CSmsDisplay::kCut);
    EXPECT_EQ(body->GetText(), text) << "an inactive button does nothing";

    // An editable body: undo as soon as it has the focus, paste with text on the clipboard,
    // cut with a selection.
    body->SetReadOnly(false);
    display->SetFocus();
    body->SetFocus();
    host.Pump();
    EXPECT_TRUE(Active(display, CSmsDisplay::kUndo));
    EXPECT_TRUE(Active(display, CSmsDisplay::kPaste));
    body->SetSel(0, 3);
    Release(display);
    ASSERT_TRUE(Active(display, CSmsDisplay::kCut));
    Click(display, CSmsDisplay::kCut);
    EXPECT_EQ(body->GetText(), text.Mid(3));
    EXPECT_EQ(ClipboardText(), std::wstring(text.Left(3).GetString()));
    EXPECT_FALSE(Active(display, CSmsDisplay::kCut)) << "nothing selected any more";
    Click(display, CSmsDisplay::kUndo);
    EXPECT_EQ(body->GetText(), text);
    body->SetSel(0, 0);
    Click(display, CSmsDisplay::kPaste);
    EXPECT_EQ(body->GetText(), text.Left(3) + text);
}
