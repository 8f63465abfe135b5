/*
 * Checks the conversions between Unicode and the codes of three character sets: the default one, a
 * modified one and code page 437. Two forms are covered. The one-to-one form turns each character
 * into a single code, while the septet form may spend two, an escape and a second code. The last
 * large test ties them together by comparing the septet form with the single conversions for each
 * set.
 */
#include "gsm/CharacterSet.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace {

struct CharCase {
    unsigned short input;
    // Gives the direction: true takes input as a code of the set and expects Unicode, false takes
    // it as Unicode and expects a code.
    bool toUnicode;
    unsigned short expected;
};

TEST(CharacterSetTest, DefaultSetConvertsSingleCharactersBothWays) {
    // The euro sign and ^ have no single code in this set and become a space, 0x20. @ has code
    // 0x00, so a zero result is a proper answer and not a sign of failure.
    const CharCase cases[] = {
        {0x20AC, false, 0x20}, {0x005E, false, 0x20}, {0x0024, false, 0x02}, {0x00A4, false, 0x24},
        {0x0040, false, 0x00}, {0x000A, false, 0x0A}, {0x0041, false, 0x41}, {0x005F, false, 0x11},
        {0x0394, false, 0x10}, {0x1B, true, 0x001B},  {0x09, true, 0x00C7},  {0x41, true, 0x0041},
        {0x00, true, 0x0040},  {0x7F, true, 0x00E0},  {0x10, true, 0x0394},
    };
    CCharacterSetDefault set;
    for (const CharCase& c : cases) {
        const unsigned short result =
            c.toUnicode ? set.ConvertToUnicode(c.input) : set.ConvertFromUnicode(c.input);
        EXPECT_EQ(result, c.expected) << std::hex << c.input << " toUnicode " << c.toUnicode;
    }
}

TEST(CharacterSetTest, ModifiedSetPlacesAtAndEuroElsewhereAndSubstitutes) {
    const CharCase cases[] = {
        {0x0040, false, 0x10}, {0x10, true, 0x0040},  {0x00, true, 0x0040},  {0x00F2, false, 0x6F},
        {0x005B, false, 0x28}, {0x00E9, false, 0x05}, {0x00DF, false, 0x1E}, {0x00FF, false, 0x20},
        {0x005E, false, 0x5E}, {0x20AC, false, 0x12}, {0x12, true, 0x20AC},  {0x00C0, false, 0x41},
    };
    CCharacterSetDefaultModified set;
    for (const CharCase& c : cases) {
        const unsigned short result =
            c.toUnicode ? set.ConvertToUnicode(c.input) : set.ConvertFromUnicode(c.input);
        EXPECT_EQ(result, c.expected) << std::hex << c.input << " toUnicode " << c.toUnicode;
    }
}

TEST(CharacterSetTest, CodePage437TableIncludingItsOddRows) {
    // Code 0x0D stands for 0x00A4 in both directions, so a carriage return does not pass through
    // as itself. Codes here also go above 0x7F, which the septet form cannot carry.
    const CharCase cases[] = {
        {0x0D, true, 0x00A4},  {0x00A4, false, 0x0D}, {0x9F, true, 0x0083},  {0x81, true, 0x00FC},
        {0x00FC, false, 0x81}, {0x41, true, 0x41},    {0x00E1, false, 0xA0}, {0xFD, true, 0x00B2},
    };
    CCharacterSetPCCP437 set;
    for (const CharCase& c : cases) {
        const unsigned short result =
            c.toUnicode ? set.ConvertToUnicode(c.input) : set.ConvertFromUnicode(c.input);
        EXPECT_EQ(result, c.expected) << std::hex << c.input;
    }
}

TEST(CharacterSetTest, StringsConvertToEqualLength) {
    CCharacterSetDefault set;
    // The @ becomes code 0x00 at index 6, so a conversion that took zero for the end would return
    // 6 codes instead of 19. The euro sign and the brackets each become one space, which keeps the
    // length.
    const CString text = L"Hello @ world \u20AC [x]";
    const CString codes = set.ConvertFromUnicode(text);
    EXPECT_EQ(codes.GetLength(), text.GetLength());
    EXPECT_EQ(set.ConvertToUnicode(codes).GetLength(), text.GetLength());
}

// The septet form used in user data keeps every character of the extension table; the
// one-to-one conversion above turns them into spaces.
TEST(CharacterSetTest, ExtensionCharactersSurviveTheSeptetForm) {
    CCharacterSetDefault set;
    const std::wstring text = L"\u20AC[]{}\\^~|\f@";
    std::string septets;
    set.TextToSeptets(text, septets);
    // Ten extension characters take two septets each and the closing @ takes one, 21 in all.
    EXPECT_EQ(septets.size(), 2 * 10 + 1u);
    EXPECT_EQ(static_cast<unsigned char>(septets[0]), 0x1B);
    EXPECT_EQ(static_cast<unsigned char>(septets[1]), 0x65);
    std::wstring back;
    // The length has to be passed, since the last septet is the 0x00 of @ and a zero cannot mark
    // the end.
    set.SeptetsToText(reinterpret_cast<const unsigned char*>(septets.data()), septets.size(), back);
    EXPECT_EQ(back, text);
    EXPECT_EQ(set.SeptetCount(L'['), 2);
    EXPECT_EQ(set.SeptetCount(L'a'), 1);
}

TEST(CharacterSetTest, EscapesThatTheTableLacksReadAsTheirDefaultCharacter) {
    CCharacterSetDefault set;
    struct Case {
        std::string septets;
        std::wstring text;
    };
    const Case cases[] = {
        {std::string("\x1B\x41", 2), L"A"},      // unknown extension code
        {std::string("a\x1B", 2), L"a"},         // escape with nothing behind it
        {std::string("\x1B\x1B", 2), L" "},      // reserved double escape
        {std::string("\x1B\x65", 2), L"\u20AC"}, // euro sign
    };
    for (const Case& c : cases) {
        std::wstring text;
        set.SeptetsToText(reinterpret_cast<const unsigned char*>(c.septets.data()),
                          c.septets.size(), text);
        EXPECT_EQ(text, c.text);
    }
    // A bare ESC character would swallow the character behind it; it is sent as a space.
    std::string septets;
    // The literal is in two pieces because \x takes in every hex digit that follows: written
    // together, 1BA would be read as one character.
    set.TextToSeptets(L"\x1B"
                      L"A",
                      septets);
    EXPECT_EQ(septets, std::string(" A"));
}

TEST(CharacterSetTest, ModifiedSetReadsEscapesButKeepsItsSubstitutions) {
    CCharacterSetDefaultModified set;
    std::string septets;
    set.TextToSeptets(L"[x]", septets);
    // The substitution comes before any escape: [ goes out as the single code of (, although this
    // set can read the escaped form, as the next step shows.
    EXPECT_EQ(septets, std::string("(x)"));
    std::wstring text;
    // 0x1B 0x3C is the escaped [ and 0x10 is this set's @, so three septets give two characters.
    const unsigned char received[] = {0x1B, 0x3C, 0x10};
    set.SeptetsToText(received, 3, text);
    EXPECT_EQ(text, L"[@");
}

// The septet form reads its answers from tables made once per set kind; for every
// character below 0x100 and every septet they must say what the single conversions say.
TEST(CharacterSetTest, SeptetFormAgreesWithTheSingleConversions) {
    CCharacterSetDefault plain;
    CCharacterSetDefaultModified modified;
    CCharacterSetPCCP437 codePage;
    for (CCharacterSet* set : std::initializer_list<CCharacterSet*>{&plain, &modified, &codePage}) {
        std::wstring all;
        // Character values run from 0 without a gap, so a character's value is also its index in
        // all and in counts.
        for (wchar_t ch = 0; ch < 0x100; ++ch)
            all += ch;
        // SeptetCounts() gets a bare pointer and writes one count per character, so the room must
        // be there before the call.
        std::vector<int> counts(all.size());
        set->SeptetCounts(all, counts.data());
        std::string expected;
        for (wchar_t ch : all) {
            std::string one;
            set->TextToSeptets(std::wstring(1, ch), one);
            const int count = set->SeptetCount(ch);
            ASSERT_EQ(static_cast<int>(one.size()), count) << int(ch);
            ASSERT_EQ(counts[static_cast<std::size_t>(ch)], count) << int(ch);
            if (count == 1) {
                unsigned short code = set->ConvertFromUnicode(static_cast<unsigned short>(ch));
                if (code == CCharacterSet::kEscape || code > 0x7F)
                    code = 0x20;
                ASSERT_EQ(static_cast<unsigned char>(one[0]), code) << int(ch);
            } else {
                ASSERT_EQ(static_cast<unsigned char>(one[0]), CCharacterSet::kEscape);
            }
            expected += one;
        }
        std::string septets;
        // Converting the whole text must give the joined single results, so no character may
        // depend on its neighbours.
        set->TextToSeptets(all, septets);
        EXPECT_EQ(septets, expected);

        for (unsigned char code = 0; code < 0x80; ++code) {
            // An escape with nothing behind it yields no character of its own, so the size check
            // below would not hold for it.
            if (code == CCharacterSet::kEscape)
                continue;
            std::wstring text;
            set->SeptetsToText(&code, 1, text);
            ASSERT_EQ(text.size(), 1u);
            EXPECT_EQ(static_cast<unsigned short>(text[0]), set->ConvertToUnicode(code))
                << int(code);
        }
    }
}

TEST(CharacterSetTest, CloneGivesTheSameKind) {
    // The source is a temporary that is gone after this statement, so the clone must stand on its
    // own; the caller owns it.
    std::unique_ptr<CCharacterSet> modified(CCharacterSetDefaultModified().Clone());
    EXPECT_NE(dynamic_cast<CCharacterSetDefaultModified*>(modified.get()), nullptr);
    // 0x10 for @ marks the modified set, since the default one gives 0x00.
    EXPECT_EQ(modified->ConvertFromUnicode(static_cast<unsigned short>(0x40)), 0x10);
}

} // namespace
