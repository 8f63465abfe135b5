// The ".sdf" text: what it accepts, the line it blames, and its typed values.

#include "outside/wkf/SkinFormat.h"

#include "platform/base/TextCodec.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace wkf::detail;

namespace {

using Sections = std::map<std::wstring, SkinSectionData, NoCaseLess>;

// Objects that stand before the first [Section] header go to the section whose name the caller
// passes, here Phone; after [Section Keypad] they go to Keypad. [7] is a short form of [Object 7],
// as the last lookup shows.
TEST(SkinFormatTest, ReadsInformationSectionsObjectsAndProperties) {
    const std::wstring text = L"; a comment\n"
                              L"[Skin]\n"
                              L"Name = Sunset\n"
                              L"Version = 2.1\n"
                              L"E-mail = a@b.c\n"
                              L"WebPage = http://x\n"
                              L"\n"
                              L"[Object 100]\n"
                              L"Position = 0, 194, 240, 269\r\n"
                              L"Visible=yes\n"
                              L"Text = \"  padded  \"\n"
                              L"[Section Keypad]\n"
                              L"[7]\n"
                              L"visible = 0\n";
    Sections sections;
    SkinInfoData info;
    ParseError error;
    ASSERT_TRUE(ParseSkinText(text, L"Phone", "/f", sections, info, error)) << error.Describe();
    EXPECT_TRUE(info.present);
    EXPECT_EQ(info.name, L"Sunset");
    EXPECT_EQ(info.version, L"2.1");
    EXPECT_EQ(info.email, L"a@b.c");
    EXPECT_EQ(info.webPage, L"http://x");
    ASSERT_EQ(sections.size(), 2u);
    const auto& phone = sections.at(L"phone").objects.at(100);
    // This line ended in "\r\n": the carriage return is dropped with the line end and is no part
    // of the value.
    EXPECT_EQ(phone.properties.at(L"position"), L"0, 194, 240, 269") << "names ignore case";
    EXPECT_EQ(phone.properties.at(L"Text"), L"  padded  ") << "quotes keep spaces";
    // The line of the object's header, counted from 1; the blank line before it counts as 7.
    EXPECT_EQ(phone.line, 8);
    EXPECT_EQ(sections.at(L"Keypad").objects.at(7).properties.at(L"Visible"), L"0");
}

TEST(SkinFormatTest, MalformedLinesAreRefusedWithTheirLineNumber) {
    struct Case {
        const wchar_t* text;
        int line;
        const wchar_t* reasonPart;
    };
    // Values are checked by property name while the text is parsed, so a bad colour is refused
    // here and not when a control reads it. Where a header is repeated, the second one is blamed:
    // two blank lines, the first [Object 3] on 3, the repeat on 4.
    const Case cases[] = {
        {L"[Object 1]\nPosition = 1, 2, 3\n", 2, L"Position"},
        {L"[Object 1]\nWindowColor = #12345\n", 2, L"WindowColor"},
        {L"[Object 1]\nWindowColor = 1, 2, 300\n", 2, L"WindowColor"},
        {L"[Object 1]\nVisible = maybe\n", 2, L"Visible"},
        {L"Visible = 1\n", 1, L"outside"},
        {L"[Object 1]\njust words\n", 2, L"Name = value"},
        {L"[Object 1\n", 1, L"]"},
        {L"[Thing]\n", 1, L"unknown header"},
        {L"[Object x1]\n", 1, L"unknown header"},
        {L"[Object 70000]\n", 1, L"unknown header"},
        {L"\n\n[Object 3]\n[Object 3]\n", 4, L"twice"},
        {L"[Section ]\n", 1, L"name"},
        {L"[Object 1]\nText = \"open\n", 2, L"quoted"},
        {L"[Object 1]\n = 5\n", 2, L"name"},
    };
    for (const auto& c : cases) {
        Sections sections;
        SkinInfoData info;
        ParseError error;
        // The parser fills in the line and the reason; the file name is the caller's and must
        // survive the call, since Describe begins with it.
        error.file = L"Phone.sdf";
        EXPECT_FALSE(ParseSkinText(c.text, L"Phone", "/f", sections, info, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_NE(error.reason.find(c.reasonPart), std::wstring::npos)
            << c.text << " -> " << error.Describe();
        EXPECT_EQ(error.Describe().rfind(L"Phone.sdf:", 0), 0u);
    }
}

TEST(SkinFormatTest, TypedValues) {
    RECT rect{};
    EXPECT_TRUE(ParseRect(L" 1,2 , 3,-4 ", rect));
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.bottom, -4);
    // Exactly four numbers are wanted, and an empty place between commas is an error, not a zero.
    EXPECT_FALSE(ParseRect(L"1,2,3,4,5", rect));
    EXPECT_FALSE(ParseRect(L"1,2,,4", rect));

    COLORREF colour = 0;
    EXPECT_TRUE(ParseColour(L"#102030", colour));
    // A COLORREF keeps red in the lowest byte, so #102030 is stored as 0x302010; RGB hides that
    // swap.
    EXPECT_EQ(colour, RGB(0x10, 0x20, 0x30));
    EXPECT_TRUE(ParseColour(L"255, 0, 7", colour));
    EXPECT_EQ(colour, RGB(255, 0, 7));
    EXPECT_FALSE(ParseColour(L"#GG0000", colour));

    long number = 0;
    EXPECT_TRUE(ParseNumber(L"0x1F", number));
    EXPECT_EQ(number, 31);
    EXPECT_TRUE(ParseNumber(L"-12", number));
    EXPECT_EQ(number, -12);
    EXPECT_FALSE(ParseNumber(L"12a", number));
    EXPECT_FALSE(ParseNumber(L"99999999999999999999", number)) << "no overflow";
    EXPECT_FALSE(ParseNumber(L"", number));

    // Starts false and is then set both ways, so each check sees a value that ParseBool has
    // written.
    bool flag = false;
    EXPECT_TRUE(ParseBool(L"TRUE", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(ParseBool(L"no", flag));
    EXPECT_FALSE(flag);

    EXPECT_TRUE(NamesImage(L"call.PNG"));
    EXPECT_FALSE(NamesImage(L"ring.wav"));
    // An extension with no name before it names no image.
    EXPECT_FALSE(NamesImage(L".png"));
}

TEST(SkinFormatTest, FilesInUtf16WithAMarkAndInUtf8AreRead) {
    platform::testing::TempDeviceRoot root;
    const std::wstring text = L"[Skin]\nName = Zoë\n";
    const auto utf16 = root.path() / "kvgsm.dat";
    {
        std::ofstream out(utf16, std::ios::binary);
        // The mark FF FE selects UTF-16 and is not part of the text read; the other file has no
        // mark and is taken as UTF-8. The ë, two bytes in UTF-8 and one unit in UTF-16, would come
        // out wrong if the two were confused.
        out << "\xFF\xFE" << platform::ToUtf16LeBytes(text);
    }
    const auto utf8 = root.path() / "a.sdf";
    {
        std::ofstream out(utf8, std::ios::binary);
        out << platform::ToUtf8(text);
    }
    for (const auto& file : {utf16, utf8}) {
        std::wstring read;
        ASSERT_TRUE(ReadSkinFile(file, read));
        EXPECT_EQ(read, text);
    }
    std::wstring read;
    EXPECT_FALSE(ReadSkinFile(root.path() / "missing.sdf", read));
}

} // namespace
