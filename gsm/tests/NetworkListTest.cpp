// Operator search and selection against the phone simulator, and the name tables of
// "kvnet.dat" (the shipped file and small fixtures).

#include "gsm/NetworkList.h"
#include "gsm/tests/GSMDeviceFixture.h"

#include "platform/base/Path.h"
#include "platform/base/TextCodec.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using gsm::testing::GSMDeviceFixture;

namespace {

// Leads from the test data folder to the shipped table itself, so an error in that file fails
// these tests.
const std::filesystem::path kShippedFile =
    std::filesystem::path(KV_GSM_TEST_DATA) / ".." / ".." / "data" / "kvnet.dat";

// The installer lays the file in the device's root folder; the singleton reads it once, from the
// root of whichever test asks first.
void InstallNetworkFile() {
    // Needs the device root in place first, because the target path is mapped into it. Without an
    // error code argument copy_file throws when the source is missing, which the test framework
    // reports as a failure.
    std::filesystem::copy_file(kShippedFile, platform::HandheldToLinuxPath(L"\\kvnet.dat"),
                               std::filesystem::copy_options::overwrite_existing);
}

// Binary mode and a std::string keep the bytes exactly as given, including carriage returns and an
// embedded zero byte, which the parsing tests depend on.
void WriteRootFile(const wchar_t* name, const std::string& bytes) {
    std::ofstream out(platform::HandheldToLinuxPath(name), std::ios::binary);
    out << bytes;
}

// Reaches the parsing step of Search without a phone, for answers no phone here produces.
class ParsingList : public CNetworkList {
public:
    // The null device is enough because parsing works on lines already received and sends nothing.
    ParsingList() : CNetworkList(Ptr<CGSMDevice>()) {}
    // Each string stands for one line of the phone's answer. Operators accepted before a failure
    // stay in the list, so GetCount() is meaningful even after false.
    bool Parse(std::initializer_list<const wchar_t*> answer) {
        CStringArray lines;
        for (const wchar_t* line : answer)
            lines.Add(line);
        return ParseOperatorLines(lines);
    }
};

} // namespace

TEST(NetworkInfoTest, ShippedFileNamesCountriesAndOperators) {
    platform::testing::TempDeviceRoot root;
    InstallNetworkFile();
    // The default constructor uses "kvnet.dat", so the file has to be installed before this line.
    CNetworkInfo info;
    // Lower bounds catch a table that was read only in part, yet leave room for it to grow.
    ASSERT_GT(info.GetCountryCount(), 20);
    ASSERT_GT(info.GetOperatorCount(), 50);

    struct Case {
        int country;
        int network;
        const wchar_t* countryName;
        const wchar_t* operatorName;
    };
    // A "_" means no entry was found: 240/99 has a known country but no operator, 999/1 has
    // neither. Network code 0 is a real code, as 460/0 shows, and must not be taken for "unset".
    const Case cases[] = {
        {240, 1, L"Sweden", L"Telia S"},
        {262, 2, L"Germany", L"Vodafone.de"},
        {450, 5, L"Korea, Republic of", L"SK Telecom"}, // a ',' inside the quotes
        {310, 410, L"United States", L"AT&T"},          // a 3-digit network code
        {460, 0, L"China", L"China Mobile"},
        {240, 99, L"Sweden", L"_"},
        {999, 1, L"_", L"_"},
    };
    for (const Case& c : cases) {
        info.setnetwork(c.country, c.network);
        EXPECT_EQ(info.getcountryname(), c.countryName) << c.country << " " << c.network;
        EXPECT_EQ(info.getshortname(), c.operatorName) << c.country << " " << c.network;
    }
}

TEST(NetworkInfoTest, SameNetworkCodeInAnotherCountryIsLookedUpAgain) {
    platform::testing::TempDeviceRoot root;
    InstallNetworkFile();
    CNetworkInfo info;
    // The lookup depends on the pair of codes, so a repeated network code alone is no reason to
    // keep the old names.
    info.setnetwork(240, 1);
    ASSERT_EQ(info.getshortname(), L"Telia S");
    // Network code 1 again, but in Germany: keeping the Swedish name would be plainly wrong.
    info.setnetwork(262, 1);
    EXPECT_EQ(info.getcountryname(), L"Germany");
    EXPECT_EQ(info.getshortname(), L"Telekom.de");
}

TEST(NetworkInfoTest, FileRulesCommentsLineEndsAndMissingQuotes) {
    platform::testing::TempDeviceRoot root;
    // The dashed line separates countries, with code and name, from operators, with country,
    // network and name. The name is what stands between the first and the last quote, so the
    // operator 001,08 is called Comma, "Inc".
    std::string file = "# comment\r\n"
                       "001,\"Testland\"\r\n"
                       "002,Noquotes\r\n"
                       "003,\"Caf\xE9 Land\"\r\n" // 8-bit text in the device's code page
                       "-----\r\n"
                       "# operators\r\n"
                       "001,01,\"First\"\r\n"
                       "001,05\r\n"                    // two fields: no operator
                       "001,06,\r\n"                   // nothing after the last comma either
                       "001,07,Plain\r\n"              // no quotes: an empty name
                       "001,08,\"Comma, \"Inc\"\"\r\n" // the name runs to the last quote
                       " 001 , 09 ,\"Spaced\"\r\n";
    // The zero byte is added as a char because a string literal would be cut off there. It ends a
    // line as CR LF does, so both Second and Third are found.
    file += std::string("001,02,\"Second\"") + '\0' + "001,03,\"Third\"\r\n";
    // The leading CR LF makes an empty line, and reading stops there, so operator 001,04 is not
    // known.
    file += "\r\n001,04,\"After the end\"\r\n";
    WriteRootFile(L"\\testnet.dat", file);

    CNetworkInfo info(L"testnet.dat");
    struct Case {
        int country;
        int network;
        const wchar_t* countryName;
        const wchar_t* operatorName;
    };
    // An empty name and "_" differ: 1/7 and country 2 have entries whose names lack quotes, while
    // 1/5 and 1/6 have no entry. Spaces around the codes of 1/9 are ignored, and the byte E9
    // arrives as U+00E9.
    const Case cases[] = {
        {1, 1, L"Testland", L"First"},   {1, 2, L"Testland", L"Second"},
        {1, 3, L"Testland", L"Third"},   {1, 4, L"Testland", L"_"}, // after the empty line
        {1, 5, L"Testland", L"_"},       {1, 6, L"Testland", L"_"},
        {1, 7, L"Testland", L""},        {1, 8, L"Testland", L"Comma, \"Inc\""},
        {1, 9, L"Testland", L"Spaced"},  {2, 1, L"", L"_"},
        {3, 1, L"Caf\u00E9 Land", L"_"},
    };
    for (const Case& c : cases) {
        info.setnetwork(c.country, c.network);
        EXPECT_EQ(info.getcountryname(), c.countryName) << c.country << " " << c.network;
        EXPECT_EQ(info.getshortname(), c.operatorName) << c.country << " " << c.network;
    }
}

TEST(NetworkInfoTest, MissingFileLeavesEmptyTables) {
    platform::testing::TempDeviceRoot root;
    CNetworkInfo info(L"nosuchnet.dat");
    // A missing file is reported by init() only; lookups still work on the empty tables. The
    // country name goes from "<unset>" before any lookup to "_" after one that finds nothing.
    EXPECT_FALSE(info.init());
    EXPECT_EQ(info.getcountryname(), L"<unset>");
    info.setnetwork(240, 1);
    EXPECT_EQ(info.getcountryname(), L"_");
    EXPECT_EQ(info.getshortname(), L"_");
}

TEST(NetworkListParseTest, AnswersPhonesGive) {
    struct Case {
        const char* what;
        std::initializer_list<const wchar_t*> answer;
        bool result;
        int count;
    };
    // The empty element in ",,": ends the operators, so the mode lists behind it are not counted.
    // A group cut short is dropped and the result stays true, whereas the four-digit code "2400"
    // makes it false; both keep the operator read before.
    const Case cases[] = {
        {"two operators then the mode lists",
         {L"+COPS: (2,\"Alpha\",\"A\",\"24001\"),(1,\"\",\"\",\"24002\"),,(0,1,2,3,4),(0,1,2)"},
         true,
         2},
        {"list broken after a ','",
         {L"+COPS: (2,\"Alpha\",\"A\",\"24001\"),", L"(1,\"Beta\",\"B\",\"24002\"),,(0,1)"},
         true,
         2},
        {"a group cut short is not read past",
         {L"+COPS: (2,\"Alpha\",\"A\",\"24001\"),(1,\"Beta\""},
         true,
         1},
        {"a name holding a ',' and brackets",
         {L"+COPS: (1,\"Net (North), Ltd\",\"NN\",\"24007\"),,(0,1)"},
         true,
         1},
        {"a code that is no code",
         {L"+COPS: (1,\"A\",\"A\",\"24001\"),(1,\"B\",\"B\",\"2400\")"},
         false,
         1},
        {"other lines are skipped", {L"+CREG: 1", L"+cops: (1,\"A\",\"A\",\"240010\")"}, true, 1},
    };
    for (const Case& c : cases) {
        // A fresh list for each case keeps the counts from adding up.
        ParsingList list;
        EXPECT_EQ(list.Parse(c.answer), c.result) << c.what;
        EXPECT_EQ(list.GetCount(), c.count) << c.what;
    }
    // The count alone would not show whether the name was cut at its ',' or bracket, so the text
    // is compared as well.
    ParsingList named;
    ASSERT_TRUE(named.Parse({L"+COPS: (1,\"Net (North), Ltd\",\"NN\",\"24007\"),,(0,1)"}));
    EXPECT_EQ(named.GetLongname(0), L"Net (North), Ltd");
}

TEST(NetworkListParseTest, NumericNameTakesFiveAndSixDigitCodes) {
    struct Case {
        const wchar_t* numeric;
        bool accepted;
        int country;
        int network;
    };
    // The first three digits are the country and the remaining two or three the network: "24001"
    // gives 240 and 1, "310410" gives 310 and 410. Quotes around the code are optional; other
    // lengths, letters and an empty text are refused.
    const Case cases[] = {
        {L"24001", true, 240, 1},        {L"\"24001\"", true, 240, 1}, {L"310410", true, 310, 410},
        {L"\"310410\"", true, 310, 410}, {L"2400", false, 0, 0},       {L"2400123", false, 0, 0},
        {L"24a01", false, 0, 0},         {L"", false, 0, 0},
    };
    for (const Case& c : cases) {
        ParsingList list;
        EXPECT_EQ(list.SetNumericName(c.numeric), c.accepted) << platform::ToUtf8(c.numeric);
        if (!c.accepted)
            continue;
        // An accepted code becomes the single, selected entry. Its status 2 is the mark for the
        // current operator in a "+COPS" answer.
        EXPECT_EQ(list.GetCount(), 1);
        EXPECT_EQ(list.GetSelectionIndex(), 0);
        EXPECT_EQ(list.GetCountry(0), c.country);
        EXPECT_EQ(list.GetOperator(0), c.network);
        EXPECT_EQ(list.GetStatus(0), 2);
    }
}

class NetworkListTest : public GSMDeviceFixture {
protected:
    void SetUp() override {
        GSMDeviceFixture::SetUp();
        // Installed before the test body, because the shared table is read once, at the first
        // lookup.
        InstallNetworkFile();
    }
};

TEST_F(NetworkListTest, SearchListsTheOperatorsWithSixDigitCodes) {
    // The simulator's network list ends with a 3-digit network code ("240030").
    CNetworkList list(device);
    ASSERT_TRUE(list.Search());
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetLongname(0), L"Kestrune Mobile");
    EXPECT_EQ(list.GetShortname(0), L"Kestrune");
    EXPECT_EQ(list.GetStatus(0), 2);
    EXPECT_EQ(list.GetNumericname(1), L"24002");
    // The text keeps what the numbers lose: "240030" gives network 30, the same number that a
    // two-digit "24030" would give.
    EXPECT_EQ(list.GetNumericname(2), L"240030");
    EXPECT_EQ(list.GetCountry(2), 240);
    EXPECT_EQ(list.GetOperator(2), 30);
    // Status 3 marks a forbidden network, which is why selecting this code by hand fails in a
    // later test.
    EXPECT_EQ(list.GetStatus(2), 3);
}

TEST_F(NetworkListTest, OperatorWithoutNamesIsNamedFromTheFile) {
    // The simulator's own operators are removed first, so the indexes below count only the two
    // added here.
    ASSERT_EQ(Sim().Ctl("operator clear"), "");
    ASSERT_EQ(Sim().Ctl("operator add 2 Kestrune K 24001"), "");
    ASSERT_EQ(Sim().Ctl("operator add 1 \"\" \"\" 26202"), "");
    CNetworkList list(device);
    ASSERT_TRUE(list.Search());
    ASSERT_EQ(list.GetCount(), 2);
    // With both names empty, the code 26202 is split into 262 and 2, and country and operator
    // names from the file are joined to serve as long and short name.
    EXPECT_EQ(list.GetLongname(1), L"Germany Vodafone.de");
    EXPECT_EQ(list.GetShortname(1), L"Germany Vodafone.de");
    EXPECT_EQ(list.FormatCountry(1), L"Germany");
}

TEST_F(NetworkListTest, ManualSelectionThenAutomatic) {
    CNetworkList list(device);
    ASSERT_TRUE(list.ChangeManual(L"24002"));
    // Mode 1 selects by hand and format 2 passes the code as digits. The "3,0" that follows
    // changes only the format, back to long names, so the query below yields "Northwave" and not
    // the code.
    EXPECT_TRUE(Sim().WaitForLog("AT+COPS=1,2,\"24002\""));
    EXPECT_TRUE(Sim().WaitForLog("AT+COPS=3,0"));

    // Neither -1 is a valid answer, so a value that was not filled in would be noticed.
    int mode = -1;
    int format = -1;
    CString name;
    ASSERT_TRUE(list.GetCurrentNetwork(mode, format, name));
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(name, L"Northwave");

    ASSERT_TRUE(list.ChangeAutomatic());
    ASSERT_TRUE(list.GetCurrentNetwork(mode, format, name));
    // Only the mode is checked, since in automatic mode the phone picks the network.
    EXPECT_EQ(mode, 0);
}

TEST_F(NetworkListTest, ManualSelectionRefusesWhatIsNoCode) {
    CNetworkList list(device);
    // The quote inside this text would end the command's argument early, so it must be refused
    // before anything is sent.
    EXPECT_FALSE(list.ChangeManual(L"24001\",\"x"));
    EXPECT_FALSE(list.ChangeManual(L""));
    // This has to come before the next selection: "240030" is a well-formed code and does reach
    // the phone.
    EXPECT_EQ(Sim().Log().find("AT+COPS=1"), std::string::npos);
    // A forbidden network is refused by the phone, and the failure reaches the caller.
    EXPECT_FALSE(list.ChangeManual(L"240030"));
}

TEST_F(NetworkListTest, NoDeviceAnswersFalse) {
    // The braces matter: with round brackets this line would declare a function instead of a list.
    CNetworkList list{Ptr<CGSMDevice>()};
    EXPECT_FALSE(list.Search());
    EXPECT_FALSE(list.ChangeAutomatic());
    int mode = 0;
    int format = 0;
    CString name;
    EXPECT_FALSE(list.GetCurrentNetwork(mode, format, name));
    // An index beyond the end gives an empty name, so callers may ask even when a search has found
    // nothing.
    EXPECT_EQ(list.GetLongname(5), L"");
}
