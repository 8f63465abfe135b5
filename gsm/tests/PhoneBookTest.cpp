// SIM and phone-memory phone books read and written entry by entry against the simulator.

#include "gsm/NumberExtractor.h"
#include "gsm/tests/GSMDeviceFixture.h"

#include <gtest/gtest.h>

#include <string>

using gsm::testing::GSMDeviceFixture;

namespace {

// The search resumes one character past each hit, so overlapping occurrences count too: "aa" in
// "aaa" gives 2.
size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The array holds plain pointers and the tests own the entries, so they must be deleted before
// RemoveAll drops the last pointers to them.
void Clear(CExtractorContactArray& contacts) {
    for (int i = 0; i < contacts.GetSize(); ++i)
        delete contacts[i];
    contacts.RemoveAll();
}

} // namespace

// The tests look at the simulator from two sides: Log and WaitForLog show the commands that went
// out, Ctl("get book SM") shows what the SIM memory holds afterwards.
class PhoneBookTest : public GSMDeviceFixture {
protected:
    void SetUp() override {
        GSMDeviceFixture::SetUp();
        // The memory last selected belongs to the preferences of this test's phone.
        preferences->m_strDeviceText = L"Unknown";
    }

    // An extractor ready to read and write, its error boxes off (no user here).
    void Ready(CSIMExtractor& extractor) {
        extractor.DisableErrorMessages();
        extractor.SetDevice(device);
        // A failed ASSERT leaves only Ready, not the test that called it, which then runs on with
        // a half-prepared extractor.
        ASSERT_TRUE(extractor.Init());
        // GetAll needs the last index that is read here; with Init alone it returns false.
        ASSERT_TRUE(extractor.InitSize());
    }
};

TEST_F(PhoneBookTest, SizesOfBothMemories) {
    CSIMExtractor sim(MEMORYTYPE_SIM);
    Ready(sim);
    EXPECT_EQ(sim.GetFirstIndex(), 1);
    EXPECT_EQ(sim.GetMemorySize(), 100);
    EXPECT_EQ(sim.GetMaxNumberSize(), 20);
    EXPECT_EQ(sim.GetMaxNameSize(), 14);

    // This second extractor shares the device with the first, so the phone memory has to be
    // selected before its sizes are read.
    CSIMExtractor phone(MEMORYTYPE_PHONE);
    Ready(phone);
    EXPECT_EQ(phone.GetMemorySize(), 200);
    EXPECT_EQ(phone.GetMaxNameSize(), 18);
    EXPECT_TRUE(Sim().WaitForLog("AT+CPBS=\"ME\""));
}

TEST_F(PhoneBookTest, WriteReadModifyDelete) {
    CSIMExtractor sim(MEMORYTYPE_SIM);
    Ready(sim);
    CString name = L"Anna";
    CString number = L"+46 70-123 45 67";
    ASSERT_TRUE(sim.Add(3, name, number));
    // The caller's number is reduced to dialling characters; '+' gives type 145.
    EXPECT_EQ(number, L"+46701234567");
    EXPECT_TRUE(Sim().WaitForLog("AT+CPBW=3,\"+46701234567\",145,\"Anna\""));
    CString national = L"070 765 43 21";
    CString bob = L"Bob";
    // Without the blanks this is 0707654321, and with no leading '+' it goes out as type 129.
    ASSERT_TRUE(sim.Add(4, bob, national));
    EXPECT_TRUE(Sim().WaitForLog("AT+CPBW=4,\"0707654321\",129,\"Bob\""));

    CExtractorContactArray contacts;
    ASSERT_TRUE(sim.GetAll(contacts));
    // Empty locations yield no entry, so array position 0 holds location 3 and position 1 holds
    // location 4.
    ASSERT_EQ(contacts.GetSize(), 2);
    EXPECT_EQ(contacts[0]->m_nIndex, 3);
    EXPECT_EQ(contacts[0]->m_strName, L"Anna");
    EXPECT_EQ(contacts[0]->m_strNumber, L"+46701234567");
    EXPECT_EQ(contacts[0]->m_memoryType, MEMORYTYPE_SIM);
    EXPECT_EQ(contacts[1]->m_strNumber, L"0707654321");

    // A range counts from 0; the phone book starts at 1.
    Clear(contacts);
    ASSERT_TRUE(sim.GetRange(0, 3, contacts));
    // Both ends are included: 0 to 3 becomes 1 to 4, which still reaches Bob at 4. The line feed
    // keeps a longer last index such as 40 from matching.
    EXPECT_TRUE(Sim().WaitForLog("AT+CPBR=1,4\n"));
    EXPECT_EQ(contacts.GetSize(), 2);
    Clear(contacts);

    CString changed = L"Anna B";
    // The first Add already reduced number in place, so the dialling form is passed here.
    ASSERT_TRUE(sim.Modify(3, changed, number));
    CString readName;
    CString readNumber;
    ASSERT_TRUE(sim.Get(3, readName, readNumber));
    EXPECT_EQ(readName, L"Anna B");
    EXPECT_EQ(readNumber, L"+46701234567");

    ASSERT_TRUE(sim.Delete(3));
    // Reading an emptied location fails rather than giving an empty name.
    EXPECT_FALSE(sim.Get(3, readName, readNumber));
    EXPECT_EQ(Sim().Ctl("get book SM"), "4 0707654321 Bob");
    // The same memory all along: "+CPBS" went out once.
    EXPECT_EQ(Count(Sim().Log(), "AT+CPBS="), 1u);
}

TEST_F(PhoneBookTest, QuoteInANameCannotEndTheArgument) {
    CSIMExtractor sim(MEMORYTYPE_SIM);
    Ready(sim);
    CString name = L"Al \"X\"";
    CString number = L"0701234567";
    ASSERT_TRUE(sim.Add(5, name, number));
    // Each quote in the name travels as a backslash and its hexadecimal code 22, so the only bare
    // quotes are those that delimit arguments.
    EXPECT_TRUE(Sim().WaitForLog("AT+CPBW=5,\"0701234567\",129,\"Al \\22X\\22\"\n"));
    // One entry at 5 with its own number: nothing spilled into other arguments.
    const std::string book = Sim().Ctl("get book SM");
    // rfind with position 0 matches only at the start of the text, so this tests a prefix.
    EXPECT_EQ(book.rfind("5 0701234567 ", 0), 0u) << book;
}

TEST_F(PhoneBookTest, FullOrTooLongIsReportedAndNothingChanges) {
    CSIMExtractor sim(MEMORYTYPE_SIM);
    Ready(sim);
    CString longName = L"A name far too long for the SIM";
    CString number = L"0701234567";
    // The name has 31 characters, and the SIM takes 14.
    EXPECT_FALSE(sim.Add(6, longName, number));
    CString name = L"Out";
    // "Out" fits, so the location alone causes the refusal: the SIM has 100, numbered from 1.
    EXPECT_FALSE(sim.Add(101, name, number)); // past the last location
    EXPECT_EQ(Sim().Ctl("get book SM"), "");
}

TEST_F(PhoneBookTest, NothingWithoutInitOrRange) {
    CSIMExtractor unready(MEMORYTYPE_SIM);
    unready.DisableErrorMessages();
    EXPECT_FALSE(unready.IsOk());
    CExtractorContactArray contacts;
    EXPECT_FALSE(unready.GetAll(contacts));
    unready.SetDevice(device);
    // A device is enough for IsOk, even before Init.
    EXPECT_TRUE(unready.IsOk());
    // No size read yet: last index 0, so no command is sent.
    ASSERT_TRUE(unready.Init());
    EXPECT_FALSE(unready.GetAll(contacts));
    EXPECT_EQ(Sim().Log().find("AT+CPBR="), std::string::npos);
    // A memory the phone does not have.
    preferences->m_strPhoneMemory = L"XX";
    CSIMExtractor missing(MEMORYTYPE_PHONE);
    missing.DisableErrorMessages();
    missing.SetDevice(device);
    ASSERT_TRUE(missing.Init());
    // Init succeeds even for a memory the phone lacks; only reading the sizes shows it.
    EXPECT_FALSE(missing.InitSize());
}

// No fixture here: the simulated extractor answers without SetDevice, Init or InitSize.
TEST(SimulatedExtractorTest, AnswersWithoutAPhone) {
    CSimulatedExtractor sim(MEMORYTYPE_SIM);
    CSimulatedExtractor phone(MEMORYTYPE_PHONE);
    CExtractorContactArray contacts;
    ASSERT_TRUE(sim.GetAll(contacts));
    EXPECT_GT(contacts.GetSize(), 0);
    EXPECT_EQ(contacts[0]->m_nIndex, 1);
    Clear(contacts);
    ASSERT_TRUE(phone.GetAll(contacts));
    EXPECT_EQ(contacts[0]->m_memoryType, MEMORYTYPE_PHONE);
    Clear(contacts);
    EXPECT_EQ(sim.GetMemorySize(), 30);
    EXPECT_EQ(sim.GetMaxNameSize(), 16);
    EXPECT_EQ(sim.GetMaxNumberSize(), 20);
}

TEST(NumberHelpersTest, DialDigitsAndType) {
    EXPECT_EQ(filterdialdigits(L"+46 (70) 123-45 67p1#*x"), L"+46701234567p1#*");
    // Leading blanks are skipped before the '+' is looked for; an empty number counts as having
    // none.
    EXPECT_EQ(numbertype(L"  +4670"), 145);
    EXPECT_EQ(numbertype(L"0701"), 129);
    EXPECT_EQ(numbertype(L""), 129);
}
