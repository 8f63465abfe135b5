// Our PDUs checked against an independent codec (python-gammu, run as its own program), both
// ways: the oracle decodes what we build, and we decode what the oracle builds.

#include "CStringPrinter.h"
#include "SmsOracle.h"

#include "gsm/EmsItemManager.h"
#include "gsm/EmsMessage.h"
#include "gsm/Sms.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using sms_oracle::FromHexUtf8;
using sms_oracle::HexOfUtf8;
using sms_oracle::Split;

// Decoded fields of the oracle's answer line.
enum Field { TYPE, NUMBER, SMSC, TEXT, CODING, UDH, REFERENCE, VALIDITY, LENGTH };

CString Repeat(const wchar_t* pattern, int length) {
    CString text;
    const int patternLength = static_cast<int>(wcslen(pattern));
    for (int i = 0; i < length; ++i)
        text += pattern[i % patternLength];
    return text;
}

std::string Narrow(const CString& text) {
    return sms_oracle::Narrow(text);
}

class OracleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sms_oracle::Available())
            GTEST_SKIP() << "python3-gammu is not installed (tools/install-deps.sh installs it)";
        manager.RegisterEmsHandlers();
    }
    CEmsItemManager manager;
};

// Single SMS-SUBMITs of every 7-bit length that matters, behind headers of every size so that
// each fill-bit count occurs.
TEST_F(OracleTest, SevenBitSubmitsDecodeAlikeForEveryLengthAndFill) {
    struct Case {
        int length;
        int elementOctets; // data octets of an extra element; -1: no header
    };
    std::vector<Case> cases;
    for (int length : {0, 1, 7, 8, 152, 153, 159, 160})
        cases.push_back({length, -1});
    // Header of 3 + k octets (length octet, element identifier and length, k data octets):
    // fill bits (7 - H mod 7) mod 7 take every value from 0 to 6.
    for (int k = 0; k <= 6; ++k)
        for (int length : {0, 1, 7, 8, 140, 152})
            cases.push_back({length, k});

    std::vector<std::string> commands;
    std::vector<CString> texts;
    std::vector<std::string> headers;
    for (const Case& c : cases) {
        CSmsOut sms;
        sms.m_address = L"+4917012345678";
        sms.m_serviceCenter = L"+491710760000";
        sms.m_text = Repeat(L"The quick brown fox jumps over the lazy dog 0123456789 ", c.length);
        std::string header = "-";
        if (c.elementOctets >= 0) {
            auto* element = new CEmsUnknownElement(0x70); // an identifier no handler knows
            BYTE data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            element->SetData(data, c.elementOctets);
            sms.m_items.Add(element);
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%02X%02X", 0x70, c.elementOctets);
            header = buffer;
            for (int i = 0; i < c.elementOctets; ++i) {
                std::snprintf(buffer, sizeof buffer, "%02X", data[i]);
                header += buffer;
            }
            std::snprintf(buffer, sizeof buffer, "%02X", c.elementOctets + 2);
            header = buffer + header;
        }
        const CString pdu = sms.Create(&manager);
        if (c.length <= 140 || c.elementOctets < 0) {
            commands.push_back("decode " + Narrow(pdu));
            texts.push_back(sms.m_text);
            headers.push_back(header);
        }
    }
    const auto answers = sms_oracle::Run(commands);
    ASSERT_EQ(answers.size(), commands.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(commands[i]);
        const auto fields = Split(answers[i]);
        ASSERT_GT(fields.size(), LENGTH) << answers[i];
        EXPECT_EQ(fields[TYPE], "Submit");
        EXPECT_EQ(fields[NUMBER], "+4917012345678");
        EXPECT_EQ(fields[SMSC], "+491710760000");
        EXPECT_EQ(fields[TEXT], HexOfUtf8(texts[i]));
        EXPECT_EQ(fields[UDH], headers[i]);
        EXPECT_EQ(fields[CODING], "Default_No_Compression");
    }
}

// The oracle's PDUs read back: flags, reference, validity, header and text.
TEST_F(OracleTest, OracleSubmitsDecodeWithTheirFlags) {
    struct Case {
        std::string arguments;
        bool reject;
        bool replyPath;
        bool report;
        int reference;
        BYTE validity;
        CString text;
        BYTE dataCoding;
    };
    const Case cases[] = {
        {"number=+4912345 text=48656C6C6F", false, false, false, 0, 0, L"Hello", 0x00},
        {"number=12345 text=48656C6C6F reject=1", true, false, false, 0, 0, L"Hello", 0x00},
        {"number=123456 text=48656C6C6F replypath=1 reference=200", false, true, false, 200, 0,
         L"Hello", 0x00},
        {"number=+44 text=5B7E5D7C5E7B7D5C E282AC validity=1D", false, false, false, 0, 167,
         L"[~]|^{}\\", 0x00},
        {"number=+491 text=E282AC validity=1D", false, false, false, 0, 167, L"\u20AC", 0x00},
        {"number=+4912345 text=C3A4C3B6C3BC coding=Unicode_No_Compression", false, false, false, 0,
         0, L"\u00E4\u00F6\u00FC", 0x08},
        {"number=+4912345 text=010203FF coding=8bit", false, false, false, 0, 0,
         L"\x01\x02\x03\u00FF", 0x04},
        {"number=+4912345 text=48656C6C6F report=1 reference=255", false, false, true, 255, 0,
         L"Hello", 0x00},
    };
    std::vector<std::string> commands;
    for (const Case& c : cases) {
        std::string arguments = c.arguments;
        // The line splits at blanks; join a hex text that was written in two pieces.
        if (const auto at = arguments.find(" E282AC"); at != std::string::npos)
            arguments.erase(at, 1);
        commands.push_back("encode " + arguments);
    }
    const auto answers = sms_oracle::Run(commands);
    ASSERT_EQ(answers.size(), commands.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(answers[i]);
        CSmsOut sms;
        ASSERT_TRUE(sms.Extract(CString(answers[i].c_str()), &manager));
        EXPECT_EQ(sms.m_rejectDuplicates, c.reject);
        EXPECT_EQ(sms.m_replyPath, c.replyPath);
        EXPECT_EQ(sms.m_statusReportRequest, c.report);
        EXPECT_EQ(sms.m_messageReference, c.reference);
        if (c.validity != 0) {
            EXPECT_EQ(sms.m_validityFormat, CSmsOut::VALIDITY_RELATIVE);
            EXPECT_EQ(sms.m_validityRelative, c.validity);
        }
        EXPECT_EQ(CSms::GetAlphabet(sms.m_dataCoding), CSms::GetAlphabet(c.dataCoding));
        if (i == 3 || i == 4)
            EXPECT_EQ(Narrow(sms.m_text),
                      Narrow(c.text + (i == 3 ? CString(L"\u20AC") : CString())));
        else
            EXPECT_EQ(Narrow(sms.m_text), Narrow(c.text));
    }
}

// Long messages split by us and joined by the oracle: the original text, one reference, parts
// numbered 1..n.
TEST_F(OracleTest, SplitMessagesAreJoinedByTheOracle) {
    struct Case {
        CString text;
        BYTE dataCoding;
        int parts;
    };
    const Case cases[] = {
        {Repeat(L"abcdefghij", 161), 0x00, 2},
        {Repeat(L"abcdefghij", 306), 0x00, 2},
        {Repeat(L"abcdefghij", 307), 0x00, 3},
        {Repeat(L"[x]{y}\u20AC", 170), 0x00, 2},
        {Repeat(L"\u00C4\u03A9\u4E2D", 70), 0x08, 1},
        {Repeat(L"\u00C4\u03A9\u4E2D", 71), 0x08, 2},
        {Repeat(L"\U0001F600ab", 100), 0x08, 2},
        {Repeat(L"binary", 140), 0x04, 1},
        {Repeat(L"binary", 141), 0x04, 2},
    };
    std::vector<std::string> commands;
    for (const Case& c : cases) {
        CEmsMessage message;
        message.m_address = L"+4917012345678";
        message.m_text = c.text;
        message.m_dataCoding = c.dataCoding;
        CSmsOutArray parts;
        EXPECT_EQ(message.GetSmsArray(parts), c.parts);
        std::string command = "link";
        for (int i = 0; i < parts.GetSize(); ++i) {
            command += " " + Narrow(parts[i]->Create(&manager));
            delete parts[i];
        }
        commands.push_back(command);
    }
    const auto answers = sms_oracle::Run(commands);
    ASSERT_EQ(answers.size(), commands.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        const auto fields = Split(answers[i]);
        ASSERT_EQ(fields.size(), 3u) << answers[i];
        EXPECT_EQ(Narrow(FromHexUtf8(fields[0])), Narrow(cases[i].text));
        std::string numbers;
        for (int part = 1; part <= cases[i].parts; ++part)
            numbers += (part > 1 ? "," : "") + std::to_string(cases[i].parts == 1 ? -1 : part);
        EXPECT_EQ(fields[2], numbers);
        if (cases[i].parts > 1) {
            const int reference = std::stoi(fields[1]);
            EXPECT_GE(reference, 1);
            EXPECT_LE(reference, 255);
        }
    }
}

// Originating addresses of every kind, written by our deliver encoder and read by the oracle.
TEST_F(OracleTest, AddressesOfEveryKindDecodeAlike) {
    const CString addresses[] = {
        L"+4917012345678", L"+491701234567", L"01701234567", L"0170123456", L"1",
        L"DesignHome",     L"Bank",          L"ABCDEFG",     L"ABCDEFGH"};
    std::vector<std::string> commands;
    for (const CString& address : addresses) {
        CSmsIn sms;
        sms.m_address = address;
        sms.m_text = L"x";
        sms.m_timeStamp = CTime(2024, 5, 6, 7, 8, 9);
        commands.push_back("decode " + Narrow(sms.Create(&manager)));
    }
    const auto answers = sms_oracle::Run(commands);
    ASSERT_EQ(answers.size(), commands.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const auto fields = Split(answers[i]);
        ASSERT_GT(fields.size(), NUMBER) << answers[i];
        EXPECT_EQ(fields[TYPE], "Deliver");
        EXPECT_EQ(fields[NUMBER], Narrow(addresses[i]));
        // And our own decoder reads the same.
        CSmsIn back;
        ASSERT_TRUE(back.Extract(CString(commands[i].substr(7).c_str()), &manager));
        EXPECT_EQ(Narrow(back.m_address), Narrow(addresses[i]));
    }
}

// Every data coding scheme: the alphabet we pick is the oracle's.
TEST_F(OracleTest, DataCodingSchemesSelectTheOraclesAlphabet) {
    std::vector<std::string> commands;
    for (int dcs = 0; dcs <= 0xFF; ++dcs) {
        CSmsIn sms;
        sms.m_address = L"+4912345";
        sms.m_dataCoding = static_cast<BYTE>(dcs);
        sms.m_text = L"AB";
        sms.m_timeStamp = CTime(2024, 5, 6, 7, 8, 9);
        commands.push_back("decode " + Narrow(sms.Create(&manager)));
    }
    const auto answers = sms_oracle::Run(commands);
    ASSERT_EQ(answers.size(), commands.size());
    for (int dcs = 0; dcs <= 0xFF; ++dcs) {
        // Reserved codings (alphabet bits 11, groups 1000-1011) read as the default alphabet
        // by the standard; the oracle reads them as 8-bit data, so they are checked apart.
        // In the message-waiting groups bit 2 is reserved and the group alone names the
        // alphabet; the oracle reads that bit as 8-bit data too.
        const bool reserved = (dcs < 0x80 && (dcs & 0x0C) == 0x0C) || (dcs >= 0x80 && dcs < 0xC0) ||
                              (dcs >= 0xC0 && dcs < 0xF0 && (dcs & 0x04) != 0) ||
                              (dcs >= 0xF0 && (dcs & 0x08) != 0);
        if (reserved && dcs >= 0xC0) {
            CSms::ALPHABET alphabet = CSms::ALPHABET_7BIT;
            if (dcs >= 0xE0 && dcs < 0xF0)
                alphabet = CSms::ALPHABET_16BIT;
            else if (dcs >= 0xF0 && (dcs & 0x04) != 0)
                alphabet = CSms::ALPHABET_8BIT;
            EXPECT_EQ(CSms::GetAlphabet(static_cast<BYTE>(dcs)), alphabet) << dcs;
            continue;
        }
        if (reserved) {
            EXPECT_EQ(CSms::GetAlphabet(static_cast<BYTE>(dcs)), CSms::ALPHABET_7BIT);
            continue;
        }
        const auto fields = Split(answers[static_cast<std::size_t>(dcs)]);
        if (fields.size() <= CODING)
            continue; // the oracle refuses some reserved codings
        const std::string& coding = fields[CODING];
        if (coding.find("Compression") != std::string::npos &&
            coding.find("No_") == std::string::npos)
            continue; // compressed text is not read by either side
        CSms::ALPHABET expected = CSms::ALPHABET_7BIT;
        if (coding.rfind("Unicode", 0) == 0)
            expected = CSms::ALPHABET_16BIT;
        else if (coding == "8bit")
            expected = CSms::ALPHABET_8BIT;
        EXPECT_EQ(CSms::GetAlphabet(static_cast<BYTE>(dcs)), expected)
            << "DCS " << dcs << " oracle " << coding;
    }
}

} // namespace
