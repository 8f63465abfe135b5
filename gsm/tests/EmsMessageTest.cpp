/*
 * Checks how CEmsMessage cuts a long text with its items into SMS parts, and that counting the
 * parts agrees with building them. The part sizes follow from 140 octets per SMS, less the header
 * that the part needs. Split does the shared work: it builds the parts, records what the tests
 * compare, encodes and decodes each part through the manager's handlers, and frees it. Tests that
 * need more than a PartView call GetSmsArray or GetTextSmsArray themselves and then delete the
 * parts they receive.
 */
#include "gsm/EmsMessage.h"
#include "CStringPrinter.h"
#include "gsm/EmsItemManager.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Plain values copied from a part, so they can still be compared after Split has deleted it.
struct PartView {
    int characters;
    bool concatenated;
    std::vector<std::pair<int, int>> formats; // position, length
};

class EmsMessageTest : public ::testing::Test {
protected:
    void SetUp() override { manager.RegisterEmsHandlers(); }

    std::vector<PartView> Split(CEmsMessage& message) {
        CSmsOutArray parts;
        // The parts are allocated for the caller, and the array doesn't free them, so they are
        // deleted one by one below.
        const int count = message.GetSmsArray(parts);
        EXPECT_EQ(count, parts.GetSize());
        std::vector<PartView> views;
        for (int i = 0; i < parts.GetSize(); ++i) {
            CSmsOut* part = parts[i];
            PartView view{part->m_text.GetLength(), part->GetConcatinatedItem() != nullptr, {}};
            // Other items, such as the concatenation element, are passed over; positions are
            // relative to the part, not to the whole message.
            for (int k = 0; k < part->m_items.GetSize(); ++k)
                if (part->m_items[k]->GetIdentifier() == CEmsFormatText::kIdentifier)
                    view.formats.push_back(
                        {part->m_items[k]->GetPos(), part->m_items[k]->GetLength()});
            // Every part encodes within one SMS: decoding refuses more than 140 octets.
            part->Create(&manager);
            // Create has left the encoded text in m_pdu, and reading it into a fresh object shows
            // that header and text survive together.
            CSmsOut back;
            EXPECT_TRUE(back.Extract(part->m_pdu, &manager));
            EXPECT_EQ(back.m_text, part->m_text);
            delete part;
            views.push_back(view);
        }
        return views;
    }
    CEmsItemManager manager;
};

// Letters a to z in turn, each taking one septet in the default alphabet, so the length equals the
// septet count.
CString Text(int length) {
    CString text;
    for (int i = 0; i < length; ++i)
        text += static_cast<wchar_t>(L'a' + i % 26);
    return text;
}

TEST_F(EmsMessageTest, PartSizesByAlphabet) {
    struct Case {
        int length;
        BYTE dataCoding;
        std::vector<int> parts;
    };
    // A lone part holds 160 septets, 70 two-octet characters or 140 octets. A concatenated one
    // loses 6 octets to its header: 7 septets leave 153, and 134 octets hold 67 two-octet
    // characters. An empty text still gives one part.
    const Case cases[] = {
        {0, 0x00, {0}},          {160, 0x00, {160}},         {161, 0x00, {153, 8}},
        {306, 0x00, {153, 153}}, {307, 0x00, {153, 153, 1}}, {70, 0x08, {70}},
        {71, 0x08, {67, 4}},     {140, 0x04, {140}},         {141, 0x04, {134, 7}},
    };
    for (const Case& c : cases) {
        CEmsMessage message;
        message.m_address = L"+4912345";
        message.m_text = Text(c.length);
        message.m_dataCoding = c.dataCoding;
        // The count is taken before splitting and must agree with the parts then built.
        EXPECT_EQ(message.GetSmsCount(), static_cast<int>(c.parts.size()));
        const auto views = Split(message);
        ASSERT_EQ(views.size(), c.parts.size()) << c.length;
        for (std::size_t i = 0; i < views.size(); ++i) {
            EXPECT_EQ(views[i].characters, c.parts[i]) << c.length << " part " << i;
            EXPECT_EQ(views[i].concatenated, c.parts.size() > 1);
        }
    }
}

TEST_F(EmsMessageTest, FormattingIsCutAtPartBorders) {
    CEmsMessage crossing;
    crossing.m_text = Text(200);
    // The range covers characters 100 to 199. Header length, concatenation and format element take
    // 1 + 5 + 5 = 11 octets, or 13 septets, so the first part holds 147 characters: 47 of the
    // range fall there and 53 in the second part, counted from 0 again.
    crossing.m_items.Add(new CEmsFormatText(100, 100, 0, true, false, false, false));
    auto views = Split(crossing);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].characters, 147);
    EXPECT_EQ(views[0].formats, (std::vector<std::pair<int, int>>{{100, 47}}));
    EXPECT_EQ(views[1].characters, 53);
    EXPECT_EQ(views[1].formats, (std::vector<std::pair<int, int>>{{0, 53}}));

    CEmsMessage late;
    late.m_text = Text(200);
    // The first part could hold 153 characters without the format element but only 147 with it,
    // and the range starts at 150. The part therefore ends at 150 and the whole range moves to the
    // next one.
    late.m_items.Add(new CEmsFormatText(150, 10, 0, true, false, false, false));
    views = Split(late);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].characters, 150);
    EXPECT_TRUE(views[0].formats.empty());
    EXPECT_EQ(views[1].formats, (std::vector<std::pair<int, int>>{{0, 10}}));
}

// Old fault: the decision to concatenate forgot the header length octet, so this message came
// out as two parts without concatenation elements.
TEST_F(EmsMessageTest, EverySplitPartIsConcatenated) {
    CEmsMessage message;
    // The format element and the header length octet take 6 octets, or 7 septets, and 154 + 7 =
    // 161 is one too many for a single part. Without the length octet it would be 5 octets, or 6
    // septets, and seem to fit at exactly 160.
    message.m_text = Text(154);
    message.m_items.Add(new CEmsFormatText(0, 10, 0, true, false, false, false));
    const auto views = Split(message);
    ASSERT_EQ(views.size(), 2u);
    for (const PartView& view : views)
        EXPECT_TRUE(view.concatenated);
    EXPECT_EQ(views[0].characters + views[1].characters, 154);
}

// Old fault: counting inserted continuation items into the message itself, so each count (one
// per recipient) added format items and could change the number of parts.
TEST_F(EmsMessageTest, CountingAndSplittingLeaveTheMessageAlone) {
    CEmsMessage message;
    message.m_text = Text(300);
    message.m_items.Add(new CEmsFormatText(100, 200, 0, false, true, false, false));
    const int count = message.GetSmsCount();
    // Repeated on the same object, as for several recipients: a change left behind by one pass
    // would show in the counts of the next.
    for (int recipient = 0; recipient < 3; ++recipient) {
        EXPECT_EQ(message.GetSmsCount(), count);
        const auto views = Split(message);
        EXPECT_EQ(static_cast<int>(views.size()), count);
        int formats = 0;
        for (const PartView& view : views)
            formats += static_cast<int>(view.formats.size());
        // Parts of 147, 147 and 6 characters: the range reaches into each of them once.
        EXPECT_EQ(formats, 3);
    }
    // The pieces of 47, 147 and 6 characters belong to the parts; the message keeps its single
    // range of 200.
    EXPECT_EQ(message.m_items.GetSize(), 1);
}

TEST_F(EmsMessageTest, PartsShareOneReferenceAndCountUp) {
    CEmsMessage message;
    // Four parts of 153 characters hold 612, so the last 88 need a fifth.
    message.m_text = Text(700);
    message.m_statusReportRequest = true;
    message.SetValidityPeriod(VALID_1WEEK);
    CSmsOutArray parts;
    ASSERT_EQ(message.GetSmsArray(parts), 5);
    std::set<int> references;
    for (int i = 0; i < parts.GetSize(); ++i) {
        CEmsConcatenatedShortMessage* item = parts[i]->GetConcatinatedItem();
        ASSERT_NE(item, nullptr);
        // A set drops duplicates, so a size of 1 after the loop proves that the parts carry the
        // same reference.
        references.insert(item->m_reference);
        EXPECT_EQ(item->m_total, 5);
        EXPECT_EQ(item->m_sequence, i + 1);
        EXPECT_TRUE(parts[i]->m_statusReportRequest);
        // In the relative validity octet, values from 167 up count days from one, so 173 stands
        // for 7 days.
        EXPECT_EQ(parts[i]->m_validityRelative, 173);
        delete parts[i];
    }
    ASSERT_EQ(references.size(), 1u);
    // The reference is chosen while splitting, so only its range can be checked: it fits one octet
    // and is not 0.
    EXPECT_GE(*references.begin(), 1);
    EXPECT_LE(*references.begin(), 255);
}

// Old fault: extension characters went out as spaces; now they take two septets each, which
// splitting counts, and a surrogate pair is never cut.
TEST_F(EmsMessageTest, WideCharactersAreCountedWhole) {
    CEmsMessage brackets;
    // A bracket takes two septets, so 80 of them fill the 160 exactly and the single "x" added
    // below needs a second part.
    brackets.m_text = CString(L'[', 80);
    EXPECT_EQ(brackets.GetSmsCount(), 1);
    brackets.m_text += L"x";
    EXPECT_EQ(brackets.GetSmsCount(), 2);

    CEmsMessage emoji;
    emoji.m_dataCoding = 0x08;
    // Each emoji is one character in this CString but four octets in the message, so the lengths
    // compared below count emoji, not octets.
    emoji.m_text = L"a" + CString(L'\U0001F600', 40);
    const auto views = Split(emoji);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].characters, 34); // 2 + 33 x 4 = 134 octets behind a 6-octet header
}

TEST_F(EmsMessageTest, TextModeSlices) {
    struct Case {
        int length;
        std::vector<int> parts;
    };
    // Text mode parts have no concatenation header, so each can use the full 160 characters, and
    // an empty text still gives one part.
    const Case cases[] = {{321, {160, 160, 1}}, {160, {160}}, {0, {0}}};
    for (const Case& c : cases) {
        CEmsMessage message;
        message.m_text = Text(c.length);
        CSmsOutArray parts;
        ASSERT_EQ(message.GetTextSmsArray(parts), static_cast<int>(c.parts.size()));
        for (int i = 0; i < parts.GetSize(); ++i) {
            EXPECT_EQ(parts[i]->m_text.GetLength(), c.parts[static_cast<std::size_t>(i)]);
            EXPECT_EQ(parts[i]->m_items.GetSize(), 0);
            delete parts[i];
        }
    }
}

TEST_F(EmsMessageTest, PicturesTakeTheirOctetsAndOversizedElementsAreDropped) {
    CEmsMessage message;
    message.m_text = Text(50);
    // The picture takes 131 octets, 132 with the header length. That leaves 9 septets in a single
    // SMS, too few for 50 characters, so a second part is needed.
    message.m_items.Add(new CEmsLargePicture());
    auto* huge = new CEmsBinary();
    BYTE data[200] = {};
    // 200 data octets exceed the 140 of a whole SMS, so no part can carry this element. It is left
    // out, and the text and the picture still go out.
    huge->SetData(data, 200);
    message.m_items.Add(huge);
    CSmsOutArray parts;
    const int count = message.GetSmsArray(parts);
    EXPECT_EQ(count, 2);
    int pictures = 0;
    for (int i = 0; i < parts.GetSize(); ++i) {
        for (int k = 0; k < parts[i]->m_items.GetSize(); ++k) {
            EXPECT_NE(parts[i]->m_items[k]->GetIdentifier(), CEmsBinary::kIdentifier);
            // The comparison adds 1 or 0, so the total also shows a picture that was repeated in
            // both parts.
            pictures += parts[i]->m_items[k]->GetIdentifier() == CEmsLargePicture::kIdentifier;
        }
        delete parts[i];
    }
    EXPECT_EQ(pictures, 1);
}

} // namespace
