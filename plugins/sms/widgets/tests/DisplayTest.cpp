// The detail view base: the item and its changed flag, fonts copied, quoting, and the
// clipboard question while someone else holds the clipboard.

#include "WidgetTestSupport.h"

#include "plugins/sms/widgets/Display.h"

#include "platform/ui/Clipboard.h"

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace widgettest;

namespace {

// Sets m_bChanged itself, standing in for a user's edit, so that the test can see what SetMessage
// does to a flag that is already up.
class EditingDisplay : public CDisplay {
public:
    void Edit() { m_bChanged = true; }
};

// Leaves the clipboard holding just the given format, with eight zeroed bytes as its data, or
// empty when format is 0. An ASSERT here ends this helper but not the test that called it.
void PutText(UINT format) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    if (format) {
        HLOCAL block = LocalAlloc(LPTR, 8);
        // The clipboard owns the block once this succeeds, so it is not freed here.
        SetClipboardData(format, block);
    }
    CloseClipboard();
}

// This file's own suite, so that its cases can be run apart from the other files' ones.
class DisplayTest : public WidgetTest {};

} // namespace

TEST_F(DisplayTest, DisplayKeepsTheItemAndANewOneClearsTheChangedFlag) {
    EditingDisplay display;
    ASSERT_TRUE(
        display.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 200), &parent, 1, false, false));
    CWnd* named = &display;
    CString title;
    named->GetWindowText(title);
    EXPECT_EQ(title, CString(L"CDisplay"));
    CBaseItem first, second;
    display.SetMessage(&first);
    display.Edit();
    EXPECT_TRUE(display.IsChanged());
    display.SetMessage(&second);
    EXPECT_FALSE(display.IsChanged());
    // The display hands back the very pointer it was given, not a copy of the item.
    EXPECT_EQ(display.GetMessageW(), &second);
    EXPECT_FALSE(display.StoreMessage());
    EXPECT_FALSE(display.OnOK());

    CFont large;
    large.CreateFont(20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, L"Tahoma");
    display.SetFonts(&large, &large);
    LOGFONT copy{};
    display.GetLargeFont()->GetLogFont(&copy);
    EXPECT_EQ(copy.lfHeight, 20);
    // Equal height but a different handle: the display built its own font from the description and
    // does not share the caller's.
    EXPECT_NE(display.GetLargeFont()->GetSafeHandle(), large.GetSafeHandle());
}

TEST(DisplayQuoting, FnuttWrapsInDoubleQuotes) {
    EXPECT_EQ(CDisplay::Fnutt(L""), CString(L"\"\""));
    EXPECT_EQ(CDisplay::Fnutt(L"a \"b\""), CString(L"\"a \"b\"\""));
}

TEST_F(DisplayTest, ClipboardHasTextForTheThreeTextFormatsAndNotWhileHeldElsewhere) {
    CDisplay display;
    ASSERT_TRUE(display.Create(WS_CHILD, CRect(0, 0, 240, 200), &parent, 1, false, false));
    struct Case {
        UINT format;
        bool text;
    } cases[] = {{CF_TEXT, true},
                 {CF_OEMTEXT, true},
                 {CF_UNICODETEXT, true},
                 {0, false},
                 {RegisterClipboardFormat(L"Kestrune test"), false}};
    for (const auto& c : cases) {
        PutText(c.format);
        EXPECT_EQ(display.ClipboardHasText(), c.text) << c.format;
    }

    // Text is put there first, so that the false answer below comes from the clipboard being held
    // and not from its being empty.
    PutText(CF_UNICODETEXT);
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false, release = false;
    // The thread keeps the clipboard open until release is set. Both waits test a flag under the
    // mutex, so a notification sent before the other side waits is not lost.
    std::thread holder([&] {
        OpenClipboard(nullptr);
        std::unique_lock guard(lock);
        holding = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        CloseClipboard();
    });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return holding; });
    }
    EXPECT_FALSE(display.ClipboardHasText());
    {
        std::scoped_lock guard(lock);
        release = true;
    }
    changed.notify_all();
    // Joining makes sure CloseClipboard has run before the last check.
    holder.join();
    EXPECT_TRUE(display.ClipboardHasText());
}
