/*
 * Pins down how CString behaves at its edges: null pointers, negative counts, indexes outside the
 * text, and arguments that point into the string being changed. Most tests fill a table with
 * results computed up front and compare each one through View(), which is matched by content;
 * editing calls instead run in order on one string, so each check there depends on the edits
 * before it. The tests share nothing except the process-wide string resource hook, which the last
 * test installs and must take out again.
 */
#include "platform/base/String.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cwchar>
#include <map>
#include <string>

namespace {

// Each row builds a string from one constructor, and bad input has to give an empty text instead
// of a failure. A count that is zero or negative counts as no characters, with or without a valid
// pointer.
TEST(String, ConstructorsTreatNullAndNonPositiveCountsAsEmpty) {
    struct Case {
        CString actual;
        const wchar_t* expected;
    };
    // Typed null pointers choose the wide or the narrow constructor, which a bare nullptr could
    // not do.
    const wchar_t* nullWide = nullptr;
    const char* nullAnsi = nullptr;
    // The narrow row shows the decoding as Windows-1252: byte E9 becomes U+00E9 and byte 80
    // becomes the euro sign U+20AC. In the last row the null pointer must win over the count of 5,
    // or five characters would be read from nowhere.
    const Case cases[] = {
        {CString(nullWide), L""},
        {CString(nullAnsi), L""},
        {CString("caf\xE9 \x80"), L"caf\u00e9 \u20ac"},
        {CString(L'x', 3), L"xxx"},
        {CString(L'x', 0), L""},
        {CString(L'x', -2), L""},
        {CString(L"abcdef", 3), L"abc"},
        {CString(L"abcdef", 0), L""},
        {CString(L"abcdef", -1), L""},
        {CString(nullWide, 5), L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual.View(), c.expected);

    // With an explicit count a NUL is an ordinary character, so the length is 3. A constructor
    // that searched for the terminator would stop at 1.
    const CString embedded(L"a\0b", 3);
    EXPECT_EQ(embedded.GetLength(), 3);
}

// Indexes and counts are pulled into the range of the text, so callers may pass values that are
// too large or negative without checking the length first.
TEST(String, ExtractionClampsEveryIndexAndCount) {
    const CString text(L"Hello");
    struct Case {
        CString actual;
        const wchar_t* expected;
    };
    // A negative start is moved to 0 but the count is not shortened for it: Mid(-2, 2) gives "He",
    // not an empty text. The span calls take a set of characters: SpanIncluding(L"eHl") runs until
    // the "o", and SpanExcluding(L"lo") stops at the first "l". A null set acts as an empty one,
    // so including takes nothing and excluding takes the whole text.
    const Case cases[] = {
        {text.Mid(1), L"ello"},
        {text.Mid(5), L""},
        {text.Mid(9), L""},
        {text.Mid(-3), L"Hello"},
        {text.Mid(1, 3), L"ell"},
        {text.Mid(3, 99), L"lo"},
        {text.Mid(1, -1), L""},
        {text.Mid(9, 2), L""},
        {text.Mid(-2, 2), L"He"},
        {text.Left(2), L"He"},
        {text.Left(99), L"Hello"},
        {text.Left(-1), L""},
        {text.Right(2), L"lo"},
        {text.Right(99), L"Hello"},
        {text.Right(-1), L""},
        {text.SpanIncluding(L"eHl"), L"Hell"},
        {text.SpanIncluding(L""), L""},
        {text.SpanIncluding(nullptr), L""},
        {text.SpanExcluding(L"lo"), L"He"},
        {text.SpanExcluding(L"xyz"), L"Hello"},
        {text.SpanExcluding(nullptr), L"Hello"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual.View(), c.expected);
}

// Positions count from 0, so -1 is free to mean that nothing was found, which covers a null search
// text and an empty string as well.
TEST(String, SearchesReturnMinusOneOutsideTheText) {
    const CString text(L"abcabc");
    struct Case {
        int actual;
        int expected;
    };
    // A negative start searches from 0. An empty search text is found at the start position
    // itself, even at 6, the end of "abcabc", but not at 7, which lies beyond it. FindOneOf(L"zc")
    // returns the first place in the text holding either character, so the order within the set
    // does not matter.
    const Case cases[] = {
        {text.Find(L'c'), 2},         {text.Find(L'c', 3), 5},
        {text.Find(L'c', 6), -1},     {text.Find(L'c', 99), -1},
        {text.Find(L'c', -4), 2},     {text.Find(L'z'), -1},
        {text.Find(L"bc"), 1},        {text.Find(L"bc", 2), 4},
        {text.Find(L"bc", 5), -1},    {text.Find(L"", 6), 6},
        {text.Find(L"", 7), -1},      {text.Find(nullptr), -1},
        {text.Find(L"abcabcx"), -1},  {text.ReverseFind(L'a'), 3},
        {text.ReverseFind(L'z'), -1}, {text.FindOneOf(L"zc"), 2},
        {text.FindOneOf(L""), -1},    {text.FindOneOf(nullptr), -1},
        {CString().Find(L'a'), -1},   {CString().ReverseFind(L'a'), -1},
    };
    // The loop goes by index because a mismatch between two plain integers would not tell which
    // row failed.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
}

// The return values differ by operation: Replace and Remove report how many matches they changed,
// while Insert and Delete report the new length.
TEST(String, EditingOperationsReportCountsAndClamp) {
    CString text(L"a-b-c");
    EXPECT_EQ(text.Replace(L'-', L'+'), 2);
    EXPECT_EQ(text.View(), L"a+b+c");
    // The replacement is longer than the match, so the text grows from 5 to 7 characters.
    EXPECT_EQ(text.Replace(L"+", L"--"), 2);
    EXPECT_EQ(text.View(), L"a--b--c");
    // A null replacement deletes the matches.
    EXPECT_EQ(text.Replace(L"--", nullptr), 2);
    EXPECT_EQ(text.View(), L"abc");
    // An empty or null search text matches nothing. If it matched at each position, the
    // replacement would have no natural end.
    EXPECT_EQ(text.Replace(L"", L"x"), 0);
    EXPECT_EQ(text.Replace(nullptr, L"x"), 0);
    EXPECT_EQ(text.View(), L"abc");

    // Pairs are found at 0 and 2, and each shrinks to one letter. The result "aa" would match
    // again, but replaced text is not searched a second time.
    CString runs(L"aaaa");
    EXPECT_EQ(runs.Replace(L"aa", L"a"), 2); // matches do not overlap
    EXPECT_EQ(runs.View(), L"aa");

    // The search text lies in the very string being rebuilt, so it must stay readable until the
    // matching is done. The inner "xyx" of the result is not matched again, which keeps the count
    // at 1.
    CString self(L"xyx");
    EXPECT_EQ(self.Replace(self, L"[" + self + L"]"), 1); // both texts alias the string
    EXPECT_EQ(self.View(), L"[xyx]");

    CString letters(L"banana");
    EXPECT_EQ(letters.Remove(L'a'), 3);
    EXPECT_EQ(letters.View(), L"bnn");

    // The insert and delete tables share this row type; the insert loop does not read count.
    struct Case {
        int index;
        int count;
        int expectedLength;
        const wchar_t* expected;
    };
    // An index past the end appends and a negative one inserts at the front. The length is 3 + 2 =
    // 5 in each row.
    const Case inserts[] = {{0, 0, 5, L"XYabc"},
                            {2, 0, 5, L"abXYc"},
                            {3, 0, 5, L"abcXY"},
                            {9, 0, 5, L"abcXY"},
                            {-4, 0, 5, L"XYabc"}};
    for (const auto& c : inserts) {
        CString s(L"abc");
        EXPECT_EQ(s.Insert(c.index, L"XY"), c.expectedLength);
        EXPECT_EQ(s.View(), c.expected) << c.index;
    }
    // Inserting null changes nothing and still returns the current length, 3.
    CString one(L"ab");
    EXPECT_EQ(one.Insert(1, L'-'), 3);
    EXPECT_EQ(one.Insert(0, nullptr), 3);
    EXPECT_EQ(one.View(), L"a-b");

    // A negative index deletes from the front with the count unchanged, so (-2, 2) leaves "cde". A
    // count of 99 stops at the end of the text, and a count of zero or less deletes nothing.
    const Case deletes[] = {{1, 1, 4, L"acde"},  {1, 3, 2, L"ae"},    {3, 99, 3, L"abc"},
                            {5, 1, 5, L"abcde"}, {9, 1, 5, L"abcde"}, {-2, 2, 3, L"cde"},
                            {1, 0, 5, L"abcde"}, {1, -1, 5, L"abcde"}};
    for (const auto& c : deletes) {
        CString s(L"abcde");
        EXPECT_EQ(s.Delete(c.index, c.count), c.expectedLength);
        EXPECT_EQ(s.View(), c.expected) << c.index << "," << c.count;
    }
}

TEST(String, TrimsWhitespaceACharacterOrASet) {
    struct Case {
        CString actual;
        const wchar_t* expected;
    };
    // Trimming stops at the first character that does not match, so the space inside "a b" stays.
    // A text argument is a set and not a sequence: L"+-" removes a leading "-+" too. A null set
    // removes nothing.
    const Case cases[] = {
        {CString(L" \t\r\n a b \n").Trim(), L"a b"},
        {CString(L"\u3000a\u3000").Trim(), L"a"}, // ideographic space is white space too
        {CString(L"  a  ").TrimLeft(), L"a  "},
        {CString(L"  a  ").TrimRight(), L"  a"},
        {CString(L"xxaxx").Trim(L'x'), L"a"},
        {CString(L"xxaxx").TrimLeft(L'x'), L"axx"},
        {CString(L"xxaxx").TrimRight(L'x'), L"xxa"},
        {CString(L"\"'a'\"").Trim(L"'\""), L"a"},
        {CString(L"-+a+-").TrimLeft(L"+-"), L"a+-"},
        {CString(L"-+a+-").TrimRight(L"+-"), L"-+a"},
        {CString(L"aa").TrimRight(nullptr), L"aa"},
        {CString(L"   ").Trim(), L""},
        {CString().Trim(), L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual.View(), c.expected);
}

TEST(String, CaseMappingCoversUnicodeWhateverTheProcessLocale) {
    // The sharp s has no single capital letter, so it stays as it is in upper case and the length
    // does not change.
    CString text(L"Stra\u00dfe \u00e9t\u00e9 \u0416\u0436 abc");
    // Each mapping runs on its own copy, so the lower-case check starts from the mixed-case text.
    EXPECT_EQ(CString(text).MakeUpper().View(), L"STRA\u00dfE \u00c9T\u00c9 \u0416\u0416 ABC");
    EXPECT_EQ(CString(text).MakeLower().View(), L"stra\u00dfe \u00e9t\u00e9 \u0436\u0436 abc");
    EXPECT_EQ(CString(L"abc").MakeReverse().View(), L"cba");
    EXPECT_EQ(CString().MakeReverse().View(), L"");
}

TEST(String, ComparisonsAndOperators) {
    const CString abc(L"abc");
    // Compare promises only a sign when texts differ, hence the checks against 0. A prefix sorts
    // before the longer text, and null compares like an empty string.
    EXPECT_EQ(abc.Compare(L"abc"), 0);
    EXPECT_LT(abc.Compare(L"abd"), 0);
    EXPECT_GT(abc.Compare(L"ab"), 0);
    EXPECT_GT(abc.Compare(nullptr), 0);
    EXPECT_EQ(CString().Compare(nullptr), 0);
    EXPECT_EQ(abc.CompareNoCase(L"ABC"), 0);
    EXPECT_EQ(CString(L"\u00c9t\u00c9").CompareNoCase(L"\u00e9T\u00e9"), 0);
    EXPECT_LT(abc.CompareNoCase(L"ABD"), 0);
    EXPECT_GT(abc.CompareNoCase(L"AB"), 0);
    EXPECT_EQ(abc.Collate(L"abc"), 0);

    EXPECT_TRUE(abc == L"abc");
    EXPECT_TRUE(L"abc" == abc);
    EXPECT_TRUE(abc == CString(L"abc"));
    EXPECT_TRUE(abc != L"abd");
    // A single character compares as a text of length one, so "abc" sorts before 'b'.
    EXPECT_TRUE(CString(L"a") == L'a');
    EXPECT_TRUE(abc < L"abd");
    EXPECT_TRUE(L"ab" < abc);
    EXPECT_TRUE(abc < CString(L"b"));
    EXPECT_TRUE(abc < L'b');
    EXPECT_TRUE(abc >= L"abc");

    // Ordered containers rely on operator<.
    std::map<CString, int> byName{{CString(L"b"), 2}, {CString(L"a"), 1}};
    // "b" was inserted first, so finding 1 at the front shows that the map sorted by text.
    EXPECT_EQ(byName.begin()->second, 1);

    EXPECT_EQ((abc + L"d").View(), L"abcd");
    EXPECT_EQ((L"z" + abc).View(), L"zabc");
    EXPECT_EQ((abc + L'!').View(), L"abc!");
    EXPECT_EQ((L'!' + abc).View(), L"!abc");
    EXPECT_EQ((abc + abc).View(), L"abcabc");
    // The cast picks the wide-pointer overload; null adds nothing.
    EXPECT_EQ((abc + static_cast<const wchar_t*>(nullptr)).View(), L"abc");

    // Growing may move the storage that the appended text is read from, so the source has to
    // survive the move. The steps give "abab", then "ababc", and the null append leaves that
    // unchanged.
    CString grow(L"ab");
    grow += grow; // appending itself
    grow += L'c';
    grow += static_cast<const wchar_t*>(nullptr);
    EXPECT_EQ(grow.View(), L"ababc");
    // The source overlaps the target: two characters into "ababc" is "abc", which must not be
    // overwritten before it is read.
    grow = static_cast<LPCTSTR>(grow) + 2; // assigning a pointer into itself
    EXPECT_EQ(grow.View(), L"abc");
    // wcslen looks for the terminator itself, so this shows that it moved along with the shorter
    // length.
    EXPECT_EQ(std::wcslen(grow), 3u);
    // Assigning narrow text decodes it as the constructor does.
    grow = "\x80";
    EXPECT_EQ(grow.View(), L"\u20ac");
    grow = L'q';
    EXPECT_EQ(grow.View(), L"q");

    CString copy = abc;
    copy.SetAt(0, L'X');
    EXPECT_EQ(abc.View(), L"abc"); // value semantics
    EXPECT_EQ(copy.View(), L"Xbc");
}

// An index equal to the length is already outside, although a terminator is stored there.
TEST(String, CharacterAccessOutsideTheTextReadsNulAndWritesNothing) {
    CString text(L"ab");
    EXPECT_EQ(text.GetAt(1), L'b');
    EXPECT_EQ(text[0], L'a');
    EXPECT_EQ(text.GetAt(2), L'\0');
    EXPECT_EQ(text.GetAt(-1), L'\0');
    // The first two writes must not touch the text or its length; only the third one takes effect.
    text.SetAt(2, L'x');
    text.SetAt(-1, L'x');
    text.SetAt(1, L'c');
    EXPECT_EQ(text.View(), L"ac");
    text.Empty();
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(text[0], L'\0');
}

// GetBuffer hands out raw storage, and the string learns its new length only at ReleaseBuffer. In
// between, the caller may write the requested number of characters plus one terminator.
TEST(String, BufferIsWritableToItsSizePlusTerminatorAndReleaseSetsTheLength) {
    CString value(L"old");
    wchar_t* buffer = value.GetBuffer(128);
    EXPECT_EQ(value.GetLength(), 3); // unchanged until released
    // Fill all 128 characters and the terminator, as a registry query of 258 bytes would.
    std::wmemset(buffer, L'v', 128);
    // The second NUL, at 5, comes before the one at 128, and a release without a count measures up
    // to the first, which leaves five characters.
    buffer[128] = L'\0';
    buffer[5] = L'\0';
    value.ReleaseBuffer();
    EXPECT_EQ(value.View(), L"vvvvv");

    // Without a terminator the release needs a count; here it keeps two of the four characters
    // written.
    buffer = value.GetBuffer(4);
    std::wmemcpy(buffer, L"wxyz", 4); // no terminator written
    value.ReleaseBuffer(2);
    EXPECT_EQ(value.View(), L"wx");

    // Only the first three characters were written, so a fourth one, which the length check
    // allows, is not compared.
    buffer = value.GetBuffer(3);
    std::wmemcpy(buffer, L"abc", 3);
    value.ReleaseBuffer(99); // clamped to what the buffer holds
    EXPECT_LE(value.GetLength(), 4);
    EXPECT_EQ(value.Left(3).View(), L"abc");

    // A buffer taken and never released leaves the string usable, with its old length.
    CString kept(L"keep");
    kept.GetBuffer(50);
    EXPECT_EQ(kept.GetLength(), 4);
    kept += L"!";
    EXPECT_EQ(kept.View(), L"keep!");

    // GetBufferSetLength sets the length at once, so the text can be viewed before the release.
    CString sized;
    wchar_t* raw = sized.GetBufferSetLength(3);
    std::wmemcpy(raw, L"xyz", 3);
    raw[3] = L'\0';
    EXPECT_EQ(sized.View(), L"xyz");
    sized.ReleaseBuffer();
    EXPECT_EQ(sized.View(), L"xyz");

    // A negative size must not cut or damage the text already there.
    CString negative(L"n");
    negative.GetBuffer(-5);
    negative.ReleaseBuffer();
    EXPECT_EQ(negative.View(), L"n");
}

// Gives FormatV and AppendFormatV the va_list they need. The list is ended and started again
// between them because a va_list that has been read through cannot be used a second time. The
// target ends up with the formatted text twice.
void FormatThroughVaList(CString& target, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    target.FormatV(format, args);
    va_end(args);
    va_start(args, format);
    target.AppendFormatV(format, args);
    va_end(args);
}

TEST(String, FormatAcceptsCStringArgumentsAndAppends) {
    const CString name(L"Anna");
    CString line;
    // The CString is passed without a cast and must print as its text under %s, just like the wide
    // literal.
    line.Format(L"%s has %d new %s", name, 3, L"messages");
    EXPECT_EQ(line.View(), L"Anna has 3 new messages");
    // In a wide format %s takes wide text and %S takes narrow text.
    line.AppendFormat(L" (%S)", "SIM");
    EXPECT_EQ(line.View(), L"Anna has 3 new messages (SIM)");
    // The old text is an argument, so it may be replaced only once the new one is complete.
    line.Format(L"%s", line); // formatting from itself
    EXPECT_EQ(line.View(), L"Anna has 3 new messages (SIM)");

    CString viaList;
    FormatThroughVaList(viaList, L"%d-%s;", 7, L"x");
    EXPECT_EQ(viaList.View(), L"7-x;7-x;");
}

TEST(String, LoadStringGoesThroughTheResourceHook) {
    CString text(L"stale");
    // With no hook installed the load fails, and a failed load clears the old text so that a stale
    // string cannot pass for the resource.
    EXPECT_FALSE(text.LoadString(101));
    EXPECT_TRUE(text.IsEmpty());

    // The hook reports by its return value whether it knows the id; this one knows 101 alone.
    platform::SetStringResourceLookup([](HINSTANCE, UINT id, CString& out) {
        if (id != 101)
            return false;
        out = L"Hello";
        return true;
    });
    EXPECT_TRUE(text.LoadString(101));
    EXPECT_EQ(text.View(), L"Hello");
    EXPECT_FALSE(text.LoadString(102));
    EXPECT_TRUE(text.IsEmpty());

    // The hook belongs to the process, not to this test. Removing it also lets the first check
    // hold when the test is repeated.
    platform::SetStringResourceLookup(nullptr);
    EXPECT_FALSE(text.LoadString(101));
}

} // namespace
