// Rich text to EMS: trimming the text, merging style runs and cutting closing paragraph marks
// in the body's RTF, and the formatting items built from bodies the rich-ink control wrote.

#include "plugins/messagewriter/RichTextEms.h"

#include "outside/facadel/PPRichInk.h"

#include "gsm/EmsItem.h"
#include "gsm/EmsMessage.h"
#include "gsm/tests/CStringPrinter.h"
#include "platform/base/TextCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// A formatting item as plain values, so that whole lists can be compared. In the cases below size
// 0 is text without a size change, 1 is large and 2 is small.
struct Item {
    int position, length, size;
    bool bold, italic, underline, strike;
    bool operator==(const Item&) const = default;
};

// Lets the test library print an item when a comparison fails. It has to stay in the namespace of
// Item, where the lookup by argument type finds it.
std::ostream& operator<<(std::ostream& out, const Item& item) {
    return out << "{" << item.position << "," << item.length << " size " << item.size << " b"
               << item.bold << " i" << item.italic << " u" << item.underline << " s" << item.strike
               << "}";
}

// Converts the RTF exactly as given, without stripping it, so a test can compare both ways. Only
// text formats are kept, in the message's order, and they are copied out because the message ends
// with this function.
std::vector<Item> ItemsOf(const CString& rtf) {
    CEmsMessage message;
    CRichTextEms::CreateEmsFromRichIncText(message, rtf);
    std::vector<Item> items;
    for (int i = 0; i < message.m_items.GetSize(); ++i) {
        auto* format = dynamic_cast<CEmsFormatText*>(message.m_items[i]);
        if (!format)
            continue;
        items.push_back({format->GetPos(), format->GetLength(), format->m_fontSize, format->m_bold,
                         format->m_italic, format->m_underlined, format->m_struckThrough});
    }
    return items;
}

// What the composer sends: the body's RTF stripped, then the items.
std::vector<Item> SentItems(CPPRichInk& body) {
    // The same order of steps as in sending: the closing paragraph marks and the off-on pairs must
    // be gone before the items are built.
    return ItemsOf(CRichTextEms::StripRichInkText(body.StreamOut(SF_RTF)));
}

class RichTextEmsTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the variable is set before a rich-ink
    // control is made.
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
};

} // namespace

TEST_F(RichTextEmsTest, StripTextCutsOnlyTheClosingLineBreaks) {
    struct Case {
        const wchar_t* text;
        const wchar_t* stripped;
    } cases[] = {{L"hello", L"hello"},
                 {L"hello\r\n", L"hello"},
                 {L"hi\r\n\r\n\r\n", L"hi"},
                 {L"a\r\nb", L"a\r\nb"},
                 {L"a\r\n\r", L"a\r\n\r"},
                 {L"\r\n\r\n", L""},
                 {L"", L""},
                 {L"x\n", L"x\n"}};
    // Only whole "\r\n" pairs at the very end are cut, as many as there are. A lone "\r" or "\n"
    // at the end stops the cutting, so "a\r\n\r" stays as it is, and a text of nothing but pairs
    // becomes empty.
    for (const auto& c : cases)
        EXPECT_EQ(CRichTextEms::StripText(c.text), CString(c.stripped));
}

TEST_F(RichTextEmsTest, StripRichInkTextMergesOffOnPairsAndCutsClosingParagraphs) {
    // The head supplies the " \fs" without which the RTF is left alone. Cases with a null result
    // bring their own opening instead and are expected back unchanged.
    const CString head = L"{\\rtf1\\ansi\\f0 \\fs20 ";
    struct Case {
        const wchar_t* body;
        const wchar_t* stripped;
    } cases[] = {
        // No " \fs": unchanged.
        {L"{\\rtf1 \\b0 \\b \\'41}", nullptr},
        {L"\\b \\'41\\b0 \\b \\'42}", L"\\b \\'41\\'42}"},
        {L"\\b \\i \\'41\\i0 \\b0 \\b \\i \\'42}", L"\\b \\i \\'41\\'42}"},
        {L"\\ul \\'41\\ul0 \\'20\\ul \\'42}", L"\\ul \\'41\\ul0 \\'20\\ul \\'42}"},
        {L"\\strike \\'41\\strike0 \\strike \\'42}", L"\\strike \\'41\\'42}"},
        {L"\\'41\\'42\\par \\par }", L"\\'41\\'42}"},
        {L"\\b \\'41\\b0 \\par }", L"\\b \\'41\\b0 }"},
        {L"\\'41\\par \\'42}", L"\\'41\\par \\'42}"},
    };
    // An off word goes together with the on word that directly follows it, also when nested, as in
    // "\i0 \b0 \b \i". With a character between them, as in the underline case with "\'20", both
    // words stay.
    for (const auto& c : cases) {
        const CString rtf = c.stripped ? head + c.body : CString(c.body);
        const CString expected = c.stripped ? head + c.stripped : rtf;
        EXPECT_EQ(CRichTextEms::StripRichInkText(rtf), expected) << platform::ToUtf8(c.body);
    }
}

TEST_F(RichTextEmsTest, ItemsFromBodiesTheControlWrote) {
    struct Case {
        const char* name;
        const wchar_t* text;
        std::function<void(CPPRichInk&)> format;
        std::vector<Item> items;
    } cases[] = {
        {"plain", L"no formatting here", [](CPPRichInk&) {}, {}},
        {"bold word",
         L"say hello now",
         [](CPPRichInk& b) { b.SetFont(4, 9, CPPRichInk::kBold, false); },
         {{4, 5, 0, true, false, false, false}}},
        {"bold then two empty lines",
         L"bold\r\n\r\n",
         [](CPPRichInk& b) { b.SetFont(0, 4, CPPRichInk::kBold, false); },
         {{0, 4, 0, true, false, false, false}}},
        {"size change inside bold",
         L"abcdefgh",
         [](CPPRichInk& b) {
             // An item carries one size, so the bold run of 8 is split where the size changes: 0
             // to 4 at normal size and 4 to 8 large, both bold.
             b.SetFont(0, 8, CPPRichInk::kBold, false);
             b.SetSize(4, 8, CPPRichInk::kLarge);
         },
         {{0, 4, 0, true, false, false, false}, {4, 4, 1, true, false, false, false}}},
        {"small and large alone",
         L"tiny big",
         [](CPPRichInk& b) {
             b.SetSize(0, 4, CPPRichInk::kSmall);
             b.SetSize(5, 8, CPPRichInk::kLarge);
         },
         {{0, 4, 2, false, false, false, false}, {5, 3, 1, false, false, false, false}}},
        {"styles across a line break",
         L"one\r\ntwo",
         [](CPPRichInk& b) {
             // The control counts a line break as one position, the sent text as two. The range 2
             // to 5 covers "e", the break and "t", which become an item of length 4.
             b.SetFont(2, 5, CPPRichInk::kItalic | CPPRichInk::kUnderline, false);
         },
         {{2, 4, 0, false, true, true, false}}},
        {"outside Windows-1252",
         L"\x03A9\x03A9 \x1F600 x",
         [](CPPRichInk& b) { b.SetFont(3, 5, CPPRichInk::kStrike, false); },
         {{3, 2, 0, false, false, false, true}}},
    };
    for (const auto& c : cases) {
        // A new control for each case, so no formatting is left over from the one before.
        CPPRichInk body;
        body.SetText(c.text);
        c.format(body);
        EXPECT_EQ(SentItems(body), c.items) << c.name;
        // Every item lies inside the text that is sent.
        const int sent = CRichTextEms::StripText(body.GetText()).GetLength();
        for (const Item& item : SentItems(body))
            EXPECT_LE(item.position + item.length, sent + 2) << c.name;
    }
}

TEST_F(RichTextEmsTest, AnOffWordFollowedByTheOnWordLeavesOneRun) {
    // Stripping takes out "\b0 \b ", so the four characters stand under one bold word and give one
    // item of length 4.
    const CString rtf = L"{\\rtf1\\f0 \\fs20 \\b \\'41\\'42\\b0 \\b \\'43\\'44}";
    EXPECT_EQ(ItemsOf(CRichTextEms::StripRichInkText(rtf)),
              (std::vector<Item>{{0, 4, 0, true, false, false, false}}));
    // Without merging the same RTF gives two runs.
    EXPECT_EQ(ItemsOf(rtf).size(), 2u);
    // The bold word is ignored here, since RTF without " \fs" gives no items.
    EXPECT_TRUE(ItemsOf(L"{\\rtf1 \\b \\'41}").empty());
}
