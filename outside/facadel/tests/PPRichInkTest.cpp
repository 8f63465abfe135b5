// The rich-ink editor: typing and pen selection on the screen, formatting queries, the
// control's RTF both ways (and the positions its readers count in it), broken RTF, undo and
// the clipboard while someone else holds it.

#include "FacadelTestSupport.h"

#include "outside/facadel/PPRichInk.h"

#include "platform/base/TextCodec.h"
#include "platform/controls/Edit.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Input.h"

#include <QImage>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace facadeltest;

// GoogleTest calls this overload when a comparison of two CString values fails. The text is
// converted to UTF-8 because the stream is narrow, so the Omega and emoji cases stay readable in
// the failure message.
void PrintTo(const CString& text, std::ostream* out) {
    *out << '"' << platform::ToUtf8(text.View()) << '"';
}

namespace {

// Pixel counts here were measured in DejaVu Sans (a bold run darker than a plain one).
const bool pinnedFace = [] {
    // Runs during static initialization, before any test creates a window. The last argument, 1,
    // replaces a value already set in the environment, so the pixel ranges below don't depend on
    // the caller's shell.
    setenv("KV_FONT_FAMILY", "DejaVu Sans", 1);
    return true;
}();

// Stands in for the dialog that owns the editor and keeps the notification codes it is sent, so
// that a test can check what the control reported.
class ChangeParent : public CWnd {
public:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        // For a control's notification the high word of wParam is the code. It is stored before
        // the base class runs, so it is recorded whatever the base does with it.
        codes.push_back(HIWORD(wParam));
        return CWnd::OnCommand(wParam, lParam);
    }
    // In order of arrival and never cleared. Creation and focus add codes too, so tests should ask
    // whether a code is present, not how many there are.
    std::vector<UINT> codes;
};

// Gives each test a visible parent with its top at screen y 26 and the editor at y 10 inside it,
// so the editor's top is at screen y 36. Tests that inject pen input or read pixels need screen
// coordinates and take them from GetWindowRect.
class RichInkTest : public FacadelTest {
protected:
    void SetUp() override {
        FacadelTest::SetUp();
        ASSERT_TRUE(parent.CreateEx(0, nullptr, L"parent", WS_POPUP | WS_VISIBLE, 0, 26, 240, 268,
                                    nullptr, nullptr));
        ASSERT_TRUE(ink.Create(&parent, CRect(0, 10, 240, 140),
                               WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN, 19206));
        // Handles the messages left over from creation, so that a test's own input starts from a
        // settled window.
        platform::ui::PumpMessages();
    }
    // Child first, then parent, and the base fixture last, the reverse of SetUp.
    void TearDown() override {
        ink.DestroyWindow();
        parent.DestroyWindow();
        FacadelTest::TearDown();
    }

    // Injected text goes to the window with the focus, so the focus is set on each call. Calling
    // this again must not move the caret or drop a typing format set in between;
    // TypingFormatAtTheCaret depends on that.
    void Type(const std::wstring& text) {
        ink.SetFocus();
        platform::ui::InjectText(text);
        platform::ui::PumpMessages();
    }
    // Each key is handled before the next, so the shift state is the one the key saw.
    void Key(UINT key, bool shift = false) {
        auto inject = [](UINT code, bool down) {
            platform::ui::InjectKey(code, down);
            platform::ui::PumpMessages();
        };
        // Shift goes down before the key and comes up after it, so both the press and the release
        // of the key see it held.
        if (shift)
            inject(VK_SHIFT, true);
        inject(key, true);
        inject(key, false);
        if (shift)
            inject(VK_SHIFT, false);
    }

    // Declared before the editor, so it is destroyed after it: members are destroyed in reverse
    // order.
    ChangeParent parent;
    CPPRichInk ink;
};

// The positions a reader of the control's RTF counts: from the first " \fs" on, one for each
// "\'" and two for each word beginning "par"; every other word is recorded at its position.
struct CountedWord {
    std::wstring word;
    // Counted before the word itself: for "\'61\b\'62" the word "b" has position 1.
    int position;
};
int CountPositions(const std::wstring& rtf, std::vector<CountedWord>* words = nullptr) {
    // Skips the header, whose words would otherwise be counted. The result -1 means that no body
    // was found, which differs from 0 for an empty one.
    std::size_t at = rtf.find(L" \\fs");
    if (at == std::wstring::npos)
        return -1;
    int position = 0;
    for (at = rtf.find(L'\\', at); at != std::wstring::npos; at = rtf.find(L'\\', at + 1)) {
        // The size check keeps a backslash at the very end of the string from reading past it.
        if (at + 1 < rtf.size() && rtf[at + 1] == L'\'') {
            ++position;
            continue;
        }
        std::size_t end = at + 1;
        while (end < rtf.size() && (std::iswalnum(rtf[end])))
            ++end;
        const std::wstring word = rtf.substr(at + 1, end - at - 1);
        // A test for the start of the word, so "pard" counts two just as "par" does. Writing it
        // after the first " \fs" would shift each later position by two.
        if (word.rfind(L"par", 0) == 0)
            position += 2;
        else if (words)
            words->push_back({word, position});
    }
    return position;
}

// Copies the text unchanged. Where wchar_t is 32 bits wide, a character above U+FFFF stays one
// element, so the caller has to count it as two.
std::wstring Utf16Units(const CString& text) {
    // Plain-text positions are counted in UTF-16 units, as the message text is.
    return std::wstring(text.View());
}

// With a 32-bit wchar_t, "a" and one emoji give 1 + 2 = 3. With a 16-bit one the emoji is already
// two surrogates of one each, and the result is the same.
int Utf16Length(const CString& text) {
    int length = 0;
    for (wchar_t c : text.View())
        length += c > 0xFFFF ? 2 : 1;
    return length;
}

} // namespace

TEST_F(RichInkTest, TypingEnterBackspaceAndKeySelection) {
    Type(L"Hello");
    Key(VK_RETURN);
    Type(L"world!");
    // Backspace arrives as a character here, not as a key press, and removes the "!".
    platform::ui::InjectText(L"\b");
    platform::ui::PumpMessages();
    EXPECT_EQ(ink.GetText(), CString(L"Hello\r\nworld"));
    EXPECT_NE(std::count(parent.codes.begin(), parent.codes.end(), EN_CHANGE), 0);
    EXPECT_NE(std::count(parent.codes.begin(), parent.codes.end(), EN_SETFOCUS), 0);

    int start = 0, end = 0;
    ink.GetSelText(start, end);
    // Without a selection both ends are -1, not the caret position.
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
    Key(VK_LEFT, true);
    Key(VK_LEFT, true);
    ink.GetSelText(start, end);
    // The paragraph break counts once in the control's positions, so "world" runs from 6 to 11 and
    // two steps left from its end select 9 to 11.
    EXPECT_EQ(start, 9);
    EXPECT_EQ(end, 11);
    Key(VK_DELETE);
    EXPECT_EQ(ink.GetText(), CString(L"Hello\r\nwor"));
    // Home stops at the start of the second line, so the backspace after it deletes the break and
    // joins the two lines.
    Key(VK_HOME);
    platform::ui::InjectText(L"\b");
    platform::ui::PumpMessages();
    EXPECT_EQ(ink.GetText(), CString(L"Hellowor"));
}

TEST_F(RichInkTest, ReadOnlyTakesNoTyping) {
    ink.SetText(L"fixed");
    ink.SetReadOnly(true);
    Type(L"x");
    platform::ui::InjectText(L"\b");
    platform::ui::PumpMessages();
    EXPECT_EQ(ink.GetText(), CString(L"fixed"));
    // The whole text is selected, so Cut has something to remove and must still leave it alone.
    ink.SetSel(0, 5);
    ink.Cut();
    EXPECT_EQ(ink.GetText(), CString(L"fixed"));
}

TEST_F(RichInkTest, PenDragSelectsAndCaretFollowsTheText) {
    ink.SetText(L"abcdefghij");
    ink.SetFocus();
    platform::ui::PumpMessages();
    CRect window;
    ink.GetWindowRect(&window);
    const int y = window.top + 8;
    // Pen positions are in screen coordinates. The stroke starts at the left edge, before the
    // first letter, and ends in the middle of the word.
    platform::ui::InjectPenDown(window.left + 2, y);
    platform::ui::InjectPenMove(window.left + 60, y);
    platform::ui::InjectPenUp(window.left + 60, y);
    platform::ui::PumpMessages();
    int start = 0, end = 0;
    ink.GetSelText(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_GT(end, 2);
    EXPECT_LT(end, 10);
    const CRect caret = ink.GetCaretRect();
    // The caret must end up where the pen was lifted, 60 pixels in, to within about one letter: 50
    // to 66 passes.
    EXPECT_NEAR(caret.left, 58, 8);
}

TEST_F(RichInkTest, ScrollsToKeepTheCaretInView) {
    for (int line = 0; line < 20; ++line) {
        Type(L"line");
        // This return is handled by the next Type call, or by the pump after the loop for the last
        // one.
        platform::ui::InjectText(L"\r");
    }
    platform::ui::PumpMessages();
    EXPECT_GT(ink.GetScrollY(), 0);
    CRect client;
    ink.GetClientRect(&client);
    const CRect caret = ink.GetCaretRect();
    EXPECT_GE(caret.top, 0);
    EXPECT_LE(caret.bottom, client.bottom);
    Key(VK_HOME, false);
    // Home stays on the last line, so it is moving the selection to the start that has to bring
    // the view back to the top.
    ink.SetSel(0, 0);
    EXPECT_EQ(ink.GetScrollY(), 0);
}

TEST_F(RichInkTest, FormattingQueriesOverMixedSelections) {
    ink.SetText(L"bold plain big");
    ink.SetFont(0, 4, CPPRichInk::kBold, true);
    // With false as the last argument effects are added and existing ones kept, so 0 to 2 is now
    // bold, italic and underlined. With true, as for the bold above, the call toggles.
    ink.SetFont(0, 2, CPPRichInk::kItalic | CPPRichInk::kUnderline, false);
    ink.SetSize(10, 14, CPPRichInk::kLarge);
    // An effect is reported when the whole range has it: 2 to 7 is bold up to 4 and so gives 0.
    // The large size starts at 10, so 8 to 12 spans two sizes and gives kMixedSize.
    struct Case {
        int start, end;
        int effects;
        int size;
    } cases[] = {
        {0, 2, CPPRichInk::kBold | CPPRichInk::kItalic | CPPRichInk::kUnderline, 1},
        {0, 4, CPPRichInk::kBold, 1},
        {2, 7, 0, 1},
        {5, 10, 0, 1},
        {8, 12, 0, CPPRichInk::kMixedSize},
        {11, 14, 0, CPPRichInk::kLarge},
    };
    for (const auto& c : cases) {
        // Neither -1 is an expected answer, so a query that leaves its outputs untouched fails.
        int effects = -1, size = -1;
        ink.GetFontAndSize(c.start, c.end, effects, size);
        EXPECT_EQ(effects, c.effects) << c.start << "-" << c.end;
        EXPECT_EQ(size, c.size) << c.start << "-" << c.end;
    }
    // Toggling over a partly bold range sets bold everywhere, then clears it.
    ink.SetFont(2, 7, CPPRichInk::kBold, true);
    int effects = 0, size = 0;
    ink.GetFontAndSize(0, 7, effects, size);
    EXPECT_TRUE(effects & CPPRichInk::kBold);
    ink.SetFont(0, 7, CPPRichInk::kBold, true);
    ink.GetFontAndSize(0, 7, effects, size);
    EXPECT_FALSE(effects & CPPRichInk::kBold);
}

TEST_F(RichInkTest, TypingFormatAtTheCaret) {
    Type(L"ab");
    // The range -1, -1 stands for the caret: nothing already typed changes, and the next
    // characters take the format.
    ink.SetFont(-1, -1, CPPRichInk::kStrike, true);
    ink.SetSize(-1, -1, CPPRichInk::kSmall);
    Type(L"cd");
    int effects = 0, size = 0;
    ink.GetFontAndSize(2, 4, effects, size);
    EXPECT_EQ(effects, CPPRichInk::kStrike);
    EXPECT_EQ(size, CPPRichInk::kSmall);
    ink.GetFontAndSize(0, 2, effects, size);
    EXPECT_EQ(effects, 0);
    EXPECT_EQ(size, CPPRichInk::kNormal);
}

TEST_F(RichInkTest, StreamOutInKeepsTextAndFormatting) {
    ink.SetText(L"Bold Ital\r\nCentred \x03A9mega \x1F600 end\r\n\r\nlast");
    ink.SetFont(0, 4, CPPRichInk::kBold, false);
    ink.SetFont(5, 9, CPPRichInk::kItalic | CPPRichInk::kStrike, false);
    // Alignment belongs to the paragraph, so setting it on two characters centres the whole second
    // line, which starts at 10, and leaves the lines around it alone.
    ink.SetAlignment(10, 12, CPPRichInk::kCenter);
    ink.SetSize(18, 23, CPPRichInk::kSmall);
    ink.SetFont(18, 23, CPPRichInk::kUnderline, false);
    const CString rtf = ink.StreamOut(SF_RTF);

    // Has no window: reading, writing and querying must work before Create.
    CPPRichInk copy;
    ASSERT_TRUE(copy.StreamIn(SF_RTF, rtf));
    EXPECT_EQ(copy.GetText(), ink.GetText());
    // Writing what was read gives the same string, so repeated loading and saving doesn't make the
    // text drift.
    EXPECT_EQ(copy.StreamOut(SF_RTF), rtf);
    EXPECT_EQ(copy.GetAlignment(12), CPPRichInk::kCenter);
    EXPECT_EQ(copy.GetAlignment(0), CPPRichInk::kLeft);
    // Lies past the end of the text and must still get an answer, that of an ordinary left-aligned
    // line.
    EXPECT_EQ(copy.GetAlignment(40), CPPRichInk::kLeft);
    int effects = 0, size = 0;
    copy.GetFontAndSize(18, 23, effects, size);
    EXPECT_EQ(effects, CPPRichInk::kUnderline);
    EXPECT_EQ(size, CPPRichInk::kSmall);
    copy.GetFontAndSize(5, 9, effects, size);
    EXPECT_EQ(effects, CPPRichInk::kItalic | CPPRichInk::kStrike);

    // The form its readers rely on.
    const std::wstring text(rtf.View());
    EXPECT_NE(text.find(L"\\f0 \\fs20 "), std::wstring::npos);
    // The first " \fs" has to be the one that opens the body, three characters into "\f0 \fs20 ".
    // An earlier one in the header would make readers start counting too soon.
    EXPECT_EQ(text.find(L" \\fs"), text.find(L"\\f0 \\fs20 ") + 3);
    EXPECT_NE(text.find(L"\\u-10179\\'3f\\u-8704\\'3f"), std::wstring::npos); // U+1F600
    EXPECT_NE(text.find(L"\\u937\\'3f"), std::wstring::npos);                 // Omega
    EXPECT_EQ(text.back(), L'}');
}

// Readers that match words by their beginning must not take one for another. CountPositions, for
// one, would count two for a size word beginning "par". Find returns 0 for a match at the start,
// hence the comparisons with 0.
TEST(RichInkSizeWords, NoneIsAPrefixOfAnotherOrOfAnEffectWord) {
    for (int a = 0; a < 3; ++a) {
        const CString word = CPPRichInk::GetSizeWord(a);
        ASSERT_FALSE(word.IsEmpty());
        for (const wchar_t* other : {L"b", L"i", L"ul", L"strike", L"par"})
            EXPECT_NE(word.Find(other), 0) << platform::ToUtf8(word.View());
        for (int b = 0; b < 3; ++b)
            if (a != b) {
                EXPECT_NE(CPPRichInk::GetSizeWord(b).Find(word), 0);
            }
    }
    // An index past the last size gives an empty word.
    EXPECT_TRUE(CPPRichInk::GetSizeWord(3).IsEmpty());
}

TEST(RichInkPositions, CountedPositionsEqualPlainTextPositions) {
    // Ranges are in the control's positions, with a break counted once and an emoji twice: in the
    // fourth body "bold" starts at 6 + 4 + 1 = 11. A start of -1 leaves that format out.
    struct Body {
        const wchar_t* text;
        int boldFrom, boldTo;
        int sizeFrom, sizeTo;
    } bodies[] = {
        {L"plain text only", -1, -1, -1, -1},
        {L"bold word then\r\n\r\nmore", 0, 4, 10, 14},
        {L"\x20AC price \x00e9t\x00e9 \x0416\x0443\r\nx", 2, 7, 8, 12},
        {L"emoji \x1F600\x1F601 bold\r\nnext line", 11, 15, 0, 5},
        {L"\r\n\r\nstarts empty", 4, 10, 4, 6},
        {L"tab\there {braces} back\\slash", 4, 8, 10, 16},
    };
    for (const auto& body : bodies) {
        CPPRichInk ink;
        ink.SetText(body.text);
        if (body.boldFrom >= 0)
            ink.SetFont(body.boldFrom, body.boldTo, CPPRichInk::kBold, false);
        if (body.sizeFrom >= 0)
            ink.SetSize(body.sizeFrom, body.sizeTo, CPPRichInk::kLarge);
        const std::wstring rtf(ink.StreamOut(SF_RTF).View());
        std::vector<CountedWord> words;
        const int total = CountPositions(rtf, &words);
        const CString plain = ink.GetText();
        EXPECT_EQ(total, Utf16Length(plain)) << platform::ToUtf8(plain.View());

        // Each effect and size word stands at the plain-text position where its format starts
        // (the control's positions count a paragraph break once, the text's twice).
        auto plainPosition = [&](int controlPosition) {
            const std::wstring text = Utf16Units(plain);
            int units = 0, control = 0;
            for (std::size_t i = 0; i < text.size() && control < controlPosition; ++i) {
                if (text[i] == L'\r') {
                    // Steps over the line feed, so the pair is handled once.
                    ++i;
                    units += 2;
                    ++control;
                    continue;
                }
                units += text[i] > 0xFFFF ? 2 : 1;
                control += text[i] > 0xFFFF ? 2 : 1;
            }
            return units;
        };
        for (const auto& word : words) {
            if (word.word == L"b" && body.boldFrom >= 0) {
                EXPECT_EQ(word.position, plainPosition(body.boldFrom)) << platform::ToUtf8(rtf);
            }
            if (word.word == L"b0") {
                EXPECT_EQ(word.position, plainPosition(body.boldTo)) << platform::ToUtf8(rtf);
            }
            if (word.word == L"fs28") {
                EXPECT_EQ(word.position, plainPosition(body.sizeFrom)) << platform::ToUtf8(rtf);
            }
        }
    }
}

TEST(RichInkStreamIn, ReadsTheWordsOthersInsert) {
    CPPRichInk ink;
    ink.SetText(L"one two three");
    std::wstring rtf(ink.StreamOut(SF_RTF).View());
    // As a reader inserting formatting by position does: after "one " bold and large, centred.
    const std::wstring large = L"\\" + std::wstring(CPPRichInk::GetSizeWord(2).View()) + L" ";
    const std::wstring normal = L"\\" + std::wstring(CPPRichInk::GetSizeWord(1).View()) + L" ";
    // "two" as the control writes it: three escapes of four characters each, hence the 12 below.
    const std::size_t two = rtf.find(L"\\'74\\'77\\'6f");
    ASSERT_NE(two, std::wstring::npos);
    // The closing words go in first. Inserting the opening ones first would move the text and make
    // the offset in two point at the wrong place.
    rtf.insert(two + 12, L"\\b0 " + normal + L"\\ul0 ");
    rtf.insert(two, L"\\qc\\b " + large + L"\\ul ");
    ASSERT_TRUE(ink.StreamIn(SF_RTF, CString(rtf)));
    EXPECT_EQ(ink.GetText(), CString(L"one two three"));
    int effects = 0, size = 0;
    ink.GetFontAndSize(4, 7, effects, size);
    EXPECT_EQ(effects, CPPRichInk::kBold | CPPRichInk::kUnderline);
    EXPECT_EQ(size, CPPRichInk::kLarge);
    ink.GetFontAndSize(8, 13, effects, size);
    EXPECT_EQ(effects, 0);
    EXPECT_EQ(size, CPPRichInk::kNormal);
    // "\qc" was inserted in mid-paragraph, yet it applies to the paragraph as a whole, including
    // the text before it.
    EXPECT_EQ(ink.GetAlignment(0), CPPRichInk::kCenter);
}

TEST(RichInkStreamIn, BrokenOrHostileRtfShowsWhatItCan) {
    struct Case {
        const wchar_t* rtf;
        const wchar_t* text;
    } cases[] = {
        {L"{\\rtf1 abc", L"abc"},
        {L"}}}{\\rtf1 a}}}b", L"ab"},
        {L"{\\rtf1 x\\'4", L"x"},
        {L"{\\rtf1 x\\'", L"x"},
        {L"{\\rtf1 x\\", L"x"},
        {L"{\\rtf1 \\fs99999999999999999999 big\\u99999999999999 \\'3f}", L"big"},
        {L"{\\rtf1 \\u-99999999999 ?z}", L"z"},
        {L"{\\rtf1 {\\fonttbl{\\f0 Tahoma;}}{\\*\\unknown skipped}\\zzz kept}", L"kept"},
        {L"{\\rtf1 \\uc4\\u937 abcdX}", L"\x03A9X"},
        {L"{\\rtf1 \\u937\\'3f\\u-10179\\'3f\\u-8704\\'3f}", L"\x03A9\x1F600"},
        {L"{\\rtf1 a\\par b\\par}", L"a\r\nb\r\n"},
        {L"plain words", L"plain words"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        CPPRichInk ink;
        // The result is not checked: what counts is the text that comes out.
        ink.StreamIn(SF_RTF, c.rtf);
        EXPECT_EQ(ink.GetText(), CString(c.text)) << platform::ToUtf8(c.rtf);
    }
    // Groups nested far deeper than any real text.
    std::wstring deep = L"{\\rtf1 ";
    // A reader that called itself for each group could run out of stack here. None of the groups
    // is closed, so the text must also appear, and be bold, without the closing braces.
    for (int i = 0; i < 100000; ++i)
        deep += L"{\\b ";
    deep += L"deep";
    CPPRichInk ink;
    ink.StreamIn(SF_RTF, CString(deep));
    EXPECT_EQ(ink.GetText(), CString(L"deep"));
    int effects = 0, size = 0;
    ink.GetFontAndSize(0, 4, effects, size);
    EXPECT_EQ(effects, CPPRichInk::kBold);
    // A format other than the known ones is refused instead of being read as text.
    EXPECT_FALSE(ink.StreamIn(0x40, L"x"));
}

TEST_F(RichInkTest, UndoStepsBackAndSetTextForgets) {
    EXPECT_FALSE(ink.CanUndo());
    Type(L"abc");
    EXPECT_TRUE(ink.CanUndo());
    ink.SetSel(0, 3);
    ink.SetFont(0, 3, CPPRichInk::kBold, true);
    // Formatting is an undo step of its own: one step back takes the bold away and leaves the
    // typed text.
    ink.Undo();
    int effects = 0, size = 0;
    ink.GetFontAndSize(0, 3, effects, size);
    EXPECT_EQ(effects, 0);
    EXPECT_EQ(ink.GetText(), CString(L"abc"));
    // Typing may take one step or several. The loop ends because each Undo has to use up a step.
    while (ink.CanUndo())
        ink.Undo();
    EXPECT_EQ(ink.GetText(), CString(L""));
    // Replacing the text drops the history, so undo can't bring back what was there before.
    ink.SetText(L"new");
    EXPECT_FALSE(ink.CanUndo());
}

TEST_F(RichInkTest, CutCopyPasteAsPlainText) {
    ink.SetText(L"first\r\nsecond");
    ink.SetFont(0, 5, CPPRichInk::kBold, false);
    ink.SetFocus();
    ink.SetSel(3, 9);
    ink.Copy();
    // An empty selection at the end, so the paste adds to the text and replaces nothing.
    ink.SetSel(12, 12);
    ink.Paste();
    // Positions count the paragraph break once: 3 to 9 is "st", the break and "sec".
    EXPECT_EQ(ink.GetText(), CString(L"first\r\nsecondst\r\nsec"));
    ink.SetSel(0, 2);
    // Replaces the copied text on the clipboard with "fi", which the paste at 0 then puts back.
    ink.Cut();
    EXPECT_EQ(ink.GetText(), CString(L"rst\r\nsecondst\r\nsec"));
    ink.SetSel(0, 0);
    ink.Paste();
    EXPECT_EQ(ink.GetText(), CString(L"first\r\nsecondst\r\nsec"));
    // Pasted text takes the format where it lands, not the format it was copied from.
    int effects = 0, size = 0;
    ink.GetFontAndSize(16, 20, effects, size);
    EXPECT_EQ(effects, 0);
}

TEST_F(RichInkTest, ClipboardHeldElsewhereFailsQuietly) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // Room for "old" and its terminator. Once SetClipboardData succeeds the block belongs to the
    // clipboard, so it is not freed here.
    HLOCAL block = LocalAlloc(LPTR, 4 * sizeof(wchar_t));
    std::wcscpy(static_cast<wchar_t*>(block), L"old");
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();

    std::mutex lock;
    std::condition_variable changed;
    // Both are guarded by the mutex and tested in the waits, so a notification sent before the
    // other side waits is not lost and a spurious wake-up does no harm.
    bool holding = false, release = false;
    std::thread holder([&] {
        OpenClipboard(nullptr);
        {
            std::unique_lock guard(lock);
            holding = true;
            changed.notify_all();
            // The wait gives up the mutex but not the clipboard, which stays open on this thread
            // until release is set.
            changed.wait(guard, [&] { return release; });
        }
        CloseClipboard();
    });
    {
        std::unique_lock guard(lock);
        // Copy and Paste below must not start before the other thread has got as far as opening
        // the clipboard, or they could succeed.
        changed.wait(guard, [&] { return holding; });
    }
    ink.SetText(L"mine");
    ink.SetSel(0, 4);
    ink.Copy();
    ink.SetSel(4, 4);
    // The caret is at the end with nothing selected, so a paste that worked would show as added
    // text.
    ink.Paste();
    EXPECT_EQ(ink.GetText(), CString(L"mine"));
    {
        std::scoped_lock guard(lock);
        release = true;
    }
    changed.notify_all();
    // Waits until the thread has closed the clipboard; pasting earlier could still fail.
    holder.join();

    ink.Paste();
    // "old" is still there, so the failed Copy neither replaced nor emptied what the clipboard
    // held.
    EXPECT_EQ(ink.GetText(), CString(L"mineold"));
}

TEST_F(RichInkTest, MoveRichInkWindowY) {
    // With false the top edge moves and the bottom stays: the height goes from 130 to 110.
    ink.MoveRichInkWindowY(20, false);
    CRect rect;
    ink.GetWindowRect(&rect);
    parent.ScreenToClient(&rect);
    EXPECT_EQ(rect, CRect(0, 30, 240, 140));
    // With true the window moves as a whole and keeps its height of 110, so the bottom goes from
    // 140 to 120.
    ink.MoveRichInkWindowY(-20, true);
    ink.GetWindowRect(&rect);
    parent.ScreenToClient(&rect);
    EXPECT_EQ(rect, CRect(0, 10, 240, 120));
}

TEST_F(RichInkTest, FormattedBodyOnTheScreen) {
    ink.SetText(L"Bold and plain");
    ink.SetFont(0, 4, CPPRichInk::kBold, false);
    ink.Invalidate();
    // The repaint has to be done before the screen is grabbed, or the picture would show the old
    // state.
    platform::ui::PumpMessages();
    const QImage screen = platform::ui::GrabScreen();
    CRect window;
    ink.GetWindowRect(&window);
    // Dark pixels of the bold word outnumber those of as many plain letters beside it.
    auto darkIn = [&](int from, int to) {
        int dark = 0;
        for (int x = from; x < to; ++x)
            for (int y = window.top + 2; y < window.top + 18; ++y)
                if (qGray(screen.pixel(x, y)) < 100)
                    ++dark;
        return dark;
    };
    const int bold = darkIn(window.left + 2, window.left + 34);
    // Guards against an empty strip, where the later comparison would say nothing about the
    // drawing.
    EXPECT_GT(bold, 20);
    // The whole range is bold, so the toggle clears it. The second picture is read over the same
    // 32 by 16 pixels, which leaves the weight of the letters as the difference.
    ink.SetFont(0, 4, CPPRichInk::kBold, true);
    ink.Invalidate();
    platform::ui::PumpMessages();
    const QImage plainScreen = platform::ui::GrabScreen();
    int plainDark = 0;
    for (int x = window.left + 2; x < window.left + 34; ++x)
        for (int y = window.top + 2; y < window.top + 18; ++y)
            if (qGray(plainScreen.pixel(x, y)) < 100)
                ++plainDark;
    EXPECT_GT(bold, plainDark);
}
