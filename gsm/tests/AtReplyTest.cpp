// The AT reply reader: fields, lists, quoting and refusal of damaged fields.

#include "gsm/AtReply.h"
#include "gsm/tests/CStringPrinter.h"

#include <gtest/gtest.h>

namespace {

// The name must match in full and be followed by a colon, with blanks allowed on either side of
// it. "+CSQX: 1,2" fails on the longer name, "+CSQ 15,99" on the absent colon.
TEST(AtReplyTest, PrefixIsFoundWithOrWithoutBlankAndInAnyCase) {
    struct Case {
        const wchar_t* line;
        const wchar_t* prefix;
        bool found;
        int first; // the first number behind the prefix
    };
    const Case cases[] = {
        {L"+CSQ: 15,99", L"+CSQ", true, 15}, {L"+CSQ:15,99", L"+CSQ", true, 15},
        {L"+csq:  7,99", L"+CSQ", true, 7},  {L"+CSQ : 3,0", L"+CSQ", true, 3},
        {L"+CSQX: 1,2", L"+CSQ", false, 0},  {L"+CSQ 15,99", L"+CSQ", false, 0},
        {L"+CS", L"+CSQ", false, 0},         {L"", L"+CSQ", false, 0},
    };
    for (const Case& c : cases) {
        CAtReply reply(c.line);
        EXPECT_EQ(reply.Prefix(c.prefix), c.found) << ::testing::PrintToString(CString(c.line));
        if (c.found) {
            // A matched prefix leaves the cursor behind the colon, so the first field can be read
            // at once.
            int value = -1;
            EXPECT_TRUE(reply.Number(value)) << ::testing::PrintToString(CString(c.line));
            EXPECT_EQ(value, c.first) << ::testing::PrintToString(CString(c.line));
        }
    }
}

TEST(AtReplyTest, NumbersFailOnAnythingButDigits) {
    struct Case {
        const wchar_t* text;
        bool read;
        int value;
    };
    const Case cases[] = {
        {L"15", true, 15},    {L" 15 ", true, 15},        {L"-3", true, -3},
        {L"", false, 0},      {L"abc", false, 0},         {L"15abc", false, 0},
        {L"\"5\"", false, 0}, {L"99999999999", false, 0}, {L"2147483647", true, 2147483647},
    };
    for (const Case& c : cases) {
        CAtReply reply(c.text);
        // The odd start value shows that a failed read leaves the caller's variable untouched.
        // 2147483647 is the largest int and is read; 99999999999 does not fit and is refused
        // instead of wrapping round.
        int value = -77;
        EXPECT_EQ(reply.Number(value), c.read) << ::testing::PrintToString(CString(c.text));
        EXPECT_EQ(value, c.read ? c.value : -77) << ::testing::PrintToString(CString(c.text));
    }
}

TEST(AtReplyTest, AFailedReadLeavesTheCursorForAnotherKind) {
    CAtReply reply(L"\"SM\",3,,\"a,b\"");
    int number = 0;
    CString text;
    EXPECT_FALSE(reply.Number(number));
    ASSERT_TRUE(reply.String(text));
    EXPECT_EQ(text, CString(L"SM"));
    ASSERT_TRUE(reply.Number(number));
    EXPECT_EQ(number, 3);
    // Looking at an empty field does not pass it. OptionalNumber then succeeds without writing, so
    // number keeps 42, and moves on to the quoted field.
    EXPECT_TRUE(reply.IsEmptyField());
    number = 42;
    ASSERT_TRUE(reply.OptionalNumber(number));
    EXPECT_EQ(number, 42);
    // The comma inside the quotes belongs to the text and does not end the field.
    ASSERT_TRUE(reply.QuotedString(text));
    EXPECT_EQ(text, CString(L"a,b"));
    EXPECT_TRUE(reply.AtEnd());
    EXPECT_FALSE(reply.Skip());
}

TEST(AtReplyTest, QuotedStringsMustBeClosedAndMayHoldLineFeeds) {
    CAtReply open(L"1,\"unterminated");
    int index = 0;
    CString text;
    ASSERT_TRUE(open.Number(index));
    EXPECT_FALSE(open.String(text));
    // Skip() cannot pass an unclosed string either, so a loop over fields has to stop when Skip()
    // fails or it would never end.
    EXPECT_FALSE(open.Skip());

    CAtReply feed(L"\"Ann\nBob\",129");
    ASSERT_TRUE(feed.String(text));
    EXPECT_EQ(text, CString(L"Ann\nBob"));

    // Text directly behind the closing quote damages the field; QuotedString refuses it instead of
    // returning just "a".
    CAtReply glued(L"\"a\"b,1");
    EXPECT_FALSE(glued.QuotedString(text));
}

TEST(AtReplyTest, ATrailingCommaLeavesOneEmptyField) {
    CAtReply reply(L"1,2,");
    // Counting leaves the cursor where it is: the reads below still begin at 1.
    EXPECT_EQ(reply.FieldCount(), 3);
    int value = 0;
    reply.Number(value);
    reply.Number(value);
    EXPECT_FALSE(reply.AtEnd());
    EXPECT_TRUE(reply.IsEmptyField());
    EXPECT_TRUE(reply.Skip());
    EXPECT_TRUE(reply.AtEnd());
    EXPECT_EQ(CAtReply(L"").FieldCount(), 0);
    // A list in brackets and a quoted string count as one field each, whatever commas they hold.
    EXPECT_EQ(CAtReply(L"(1,2),\"x,y\",3").FieldCount(), 3);
}

TEST(AtReplyTest, ListsAreReadMemberByMember) {
    CAtReply reply(L"(2,\"Op A\",\"OpA\",\"24001\",2),(3,\"C\",\"C\",\"24099\"),,(0,1,3,4),(0-2)");
    int groups = 0;
    // The loop ends at the empty field between the two commas, where OpenList() fails without
    // moving; the lists of plain numbers behind it are not counted as groups.
    while (reply.OpenList()) {
        int status = -1;
        CString longName, shortName, numeric;
        ASSERT_TRUE(reply.Number(status));
        ASSERT_TRUE(reply.String(longName));
        ASSERT_TRUE(reply.String(shortName));
        ASSERT_TRUE(reply.String(numeric));
        int technology = -1;
        // The fifth member is optional. In the first group the cursor stands at 2, so CloseList()
        // fails and the number is read; the second group closes at once.
        if (!reply.CloseList()) {
            ASSERT_TRUE(reply.OptionalNumber(technology));
            ASSERT_TRUE(reply.CloseList());
        }
        ++groups;
    }
    EXPECT_EQ(groups, 2);
    EXPECT_TRUE(reply.IsEmptyField());
    ASSERT_TRUE(reply.Skip());
    ASSERT_TRUE(reply.OpenList());
    int first = 0;
    int last = 0;
    // A single number is a range of one value, so 0 gives 0 for both ends. The three skips below
    // then pass 1, 3 and 4.
    ASSERT_TRUE(reply.Range(first, last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    ASSERT_TRUE(reply.Skip());
    ASSERT_TRUE(reply.Skip());
    ASSERT_TRUE(reply.Skip());
    EXPECT_FALSE(reply.Skip()); // the closing bracket is not a member
    ASSERT_TRUE(reply.CloseList());
    ASSERT_TRUE(reply.OpenList());
    ASSERT_TRUE(reply.Range(first, last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 2);
    ASSERT_TRUE(reply.CloseList());
    EXPECT_TRUE(reply.AtEnd());
}

TEST(AtReplyTest, UnclosedListsAndStrayBracketsAreRefused) {
    CAtReply unclosed(L"(1-150,32");
    // Skip() needs the whole list up to its closing bracket, while OpenList() needs only the
    // opening one. The members can thus still be read one at a time, until CloseList() meets 32
    // instead of a bracket.
    EXPECT_FALSE(unclosed.Skip());
    int first = 0, last = 0;
    ASSERT_TRUE(unclosed.OpenList());
    EXPECT_TRUE(unclosed.Range(first, last));
    EXPECT_FALSE(unclosed.CloseList());

    // A dash must be followed by a second number; the valid 1 in front of it is not accepted
    // alone.
    CAtReply bare(L"1-x");
    EXPECT_FALSE(bare.Range(first, last));
}

TEST(AtReplyTest, RawFieldsKeepQuotesAndAnyPrefixTakesWhateverLeads) {
    CAtReply reply(L"+CMTI: \"SM\",3");
    CString prefix;
    ASSERT_TRUE(reply.AnyPrefix(prefix));
    EXPECT_EQ(prefix, CString(L"+CMTI"));
    CString memory;
    ASSERT_TRUE(reply.RawField(memory));
    EXPECT_EQ(memory, CString(L"\"SM\""));
    // RawField also passed the comma, so the rest starts at the next field.
    EXPECT_EQ(reply.Rest(), CString(L"3"));
    // A line without a colon has no prefix to take.
    CAtReply none(L"RING");
    EXPECT_FALSE(none.AnyPrefix(prefix));
}

TEST(AtReplyTest, FinalErrors) {
    EXPECT_TRUE(CAtReply::IsFinalError(L"ERROR"));
    EXPECT_TRUE(CAtReply::IsFinalError(L"+CME ERROR: 10"));
    EXPECT_TRUE(CAtReply::IsFinalError(L"+CMS ERROR: 321"));
    EXPECT_FALSE(CAtReply::IsFinalError(L"OK"));
    // An ordinary answer line must not end the wait, even though it starts with '+' like the coded
    // errors.
    EXPECT_FALSE(CAtReply::IsFinalError(L"+CMGR: 0,,24"));
}

} // namespace
