/*
 * Checks how contacts are read, formatted and searched through PIMContacts, TeleContacts and
 * TeleContact. The fixture loads five contacts from text into the store of a temporary device
 * root, and the views then address them by position in file-as order or by object id. Number types
 * are small integers that double as bit positions in a filter mask. Number search compares
 * normalized international forms, so the configured country code decides what a national number
 * matches.
 */
#include "framework/PIMContacts.h"

#include "platform/base/Error.h"
#include "platform/store/ContactStore.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

namespace {

// Listed in file-as order: Berg, Dahl, Ek, Lind, Nyberg.
const wchar_t* const kContacts = LR"(
[contact]
FirstName=Anna
LastName=Berg
FileAs=Berg, Anna
MobileTelephoneNumber=+46 70-123 45 67
Email2Address=anna@example.org
Categories=Family
[contact]
FirstName=Olof
LastName=Lind
FileAs=Lind, Olof
HomeFaxNumber=  08 555 12 12
[contact]
LastName=Dahl
FileAs=Dahl
Email2Address=dahl@example.org
[contact]
FirstName=Eva
FileAs=Ek
BusinessTelephoneNumber=(08) 123 456
Business2TelephoneNumber=0046 8 999 000
[contact]
FirstName=Nils
LastName=Nyberg
FileAs=Nyberg
CarTelephoneNumber=+44 20 7946 0000
)";

// The using declaration makes normalize callable from the tests, which can then check the number
// form directly as well as through findnumber.
class TestTeleContacts : public TeleContacts {
public:
    TestTeleContacts() : TeleContacts(CString()) {}
    using TeleContacts::normalize;
};

class PIMContactsTest : public ::testing::Test {
protected:
    // root is a member and so exists before SetUp fills the store. A failed load is fatal here,
    // and the test body is then not run.
    void SetUp() override {
        platform::store::ContactsTextError error;
        ASSERT_EQ(platform::store::LoadContactsText(kContacts, &error), ERROR_SUCCESS)
            << error.message;
    }
    platform::testing::TempDeviceRoot root;
};

} // namespace

// Positions follow the file-as order and not the order of the text: Lind is the second contact in
// kContacts but has position 3.
TEST_F(PIMContactsTest, ReadsContactsByPosition) {
    PIMContacts contacts;
    ASSERT_EQ(contacts.getcount(), 5);
    EXPECT_EQ(contacts.getname(0), L"Berg, Anna");
    EXPECT_EQ(contacts.getname(1), L"Dahl") << "no first name: the last name alone";
    EXPECT_EQ(contacts.getname(2), L"Eva") << "no last name: the first name alone";
    // The style stays set for the calls that follow. findname compares with the name in that
    // style, which is why "Olof Lind" is found below, and it is case-sensitive.
    contacts.setstyle(PIMContacts::NAMESTYLE_FIRSTLAST);
    EXPECT_EQ(contacts.getname(0), L"Anna Berg");
    EXPECT_EQ(contacts.getfileas(3), L"Lind, Olof");
    EXPECT_EQ(contacts.getemail(0), L"");
    EXPECT_EQ(contacts.getemail2(0), L"anna@example.org");
    EXPECT_EQ(contacts.getcategories(0), L"Family");
    EXPECT_EQ(contacts.findname(L"Olof Lind"), 3);
    EXPECT_EQ(contacts.findname(L"olof lind"), -1);
    EXPECT_EQ(contacts.findemail(L"dahl@example.org"), 1);
    EXPECT_EQ(contacts.findemail(L"nobody@example.org"), -1);
    // With five contacts, 5 is the first position past the end. Bad positions give the text
    // <error>, so callers must not take every non-empty result for a name.
    for (int bad : {5, -1, 1000}) {
        EXPECT_EQ(contacts.getname(bad), L"<error>") << bad;
        EXPECT_EQ(contacts.getfileas(bad), L"<error>") << bad;
    }
}

TEST_F(PIMContactsTest, TelephoneViewOfAContact) {
    TeleContacts contacts{CString()};
    // Bit n of the filter stands for number type n: 0x402 is bit 1 (mobile) plus bit 10 (e-mail
    // 2), and 0x41 is bit 0 (business) plus bit 6 (business 2). In these rows the first type
    // belongs to the lowest set bit, and numberCount equals the number of set bits.
    struct Case {
        int position;
        const wchar_t* firstType;
        int filter;
        int numberCount;
    } cases[] = {
        {0, L"m", 0x402, 2},  // mobile and e-mail 2
        {1, L"e2", 0x400, 1}, // only e-mail 2
        {2, L"w", 0x41, 2},   // business and business 2
        {3, L"hf", 0x100, 1}, // only a home fax, blanks trimmed
        {4, L"c", 0x10, 1},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that no number or type from the previous contact can satisfy
        // a check.
        CString fileAs, firstType;
        CMapStringToString numbers;
        long oid = 0;
        int filter = 0;
        ASSERT_TRUE(contacts.getcontactinfo(c.position, fileAs, firstType, numbers, oid, filter));
        EXPECT_EQ(firstType, c.firstType) << c.position;
        EXPECT_EQ(filter, c.filter) << c.position;
        EXPECT_EQ(numbers.GetCount(), c.numberCount) << c.position;
        EXPECT_NE(oid, 0);
    }
    CString fileAs, firstType, number;
    CMapStringToString numbers, names;
    long oid = 0;
    // Starts at a value other than the expected 1, so an output that was never written fails the
    // check.
    unsigned short kinds = 0xFF;
    ASSERT_TRUE(contacts.getcontactinfo(3, fileAs, firstType, numbers, names, oid, kinds));
    EXPECT_EQ(fileAs, L"Lind, Olof");
    ASSERT_TRUE(numbers.Lookup(L"hf", number));
    EXPECT_EQ(number, L"08 555 12 12");
    EXPECT_EQ(kinds, 1);
    int filter = 0;
    EXPECT_FALSE(contacts.getcontactinfo(5, fileAs, firstType, numbers, oid, filter));

    // The same contact by object id.
    TeleContact one;
    // The selected type decides what getemail returns: 8 is the home fax, so the call gives a
    // telephone number in spite of its name.
    one.setnumbertype(8);
    EXPECT_EQ(one.getemail(oid), L"08 555 12 12");
    EXPECT_EQ(one.getname(oid), L"Lind, Olof");
    EXPECT_EQ(one.getname(oid + 1000), L"<error>");
}

TEST_F(PIMContactsTest, TypesAndFilters) {
    TeleContacts contacts{CString()};
    // The nine number types are 0 to 8. The lists of names checked below have twelve entries
    // because the e-mail types follow, which puts e3 at index 11.
    EXPECT_EQ(contacts.getnumbertypecount(), 9);
    EXPECT_EQ(contacts.formatnumbertype(8), L"Home fax");
    EXPECT_EQ(contacts.formatnumbertype_short(6), L"w2");
    // Type -1 stands for the type currently set, here 1.
    contacts.setnumbertype(1);
    EXPECT_EQ(contacts.formatnumbertype(-1), L"Mobile tel");
    CStringArray shortNames;
    contacts.getshortnames(shortNames);
    ASSERT_EQ(shortNames.GetSize(), 12);
    EXPECT_EQ(shortNames[11], L"e3");
    CMapStringToString types;
    contacts.gettypes(types);
    EXPECT_EQ(types.GetCount(), 12);
    // 0x60 has bits 5 and 6 set, so type 4 is refused. Types 12 and -1 are outside 0 to 11 and are
    // refused even when all twelve bits are set.
    struct Case {
        int filter;
        short type;
        bool valid;
    } cases[] = {{0x60, 5, true},    {0x60, 6, true},    {0x60, 4, false},
                 {0xFFF, 12, false}, {0xFFF, -1, false}, {0xFFF, 11, true}};
    for (const Case& c : cases)
        EXPECT_EQ(contacts.ValidType(c.filter, c.type), c.valid) << c.filter << " " << c.type;
}

TEST_F(PIMContactsTest, FindsContactsByNumber) {
    TestTeleContacts contacts;
    // Spelling must not matter: 070 123 45 67 loses its blanks and its leading 0 becomes +46,
    // which gives +46701234567, the same as Berg's stored number. 020 7946 0000 becomes
    // +462079460000 and so misses Nyberg's +44 number.
    struct Case {
        const wchar_t* number;
        int position;
        int type;
    } cases[] = {
        {L"070 123 45 67", 0, 1},
        {L"+46701234567", 0, 1},
        {L"0046 70 123 45 67", 0, 1}, // "00" is the international prefix
        {L"08123456", 2, 0},
        {L"+46 8 999 000", 2, 6},
        {L"08-555 12 12", 3, 8},
        {L"00 44 20 7946 0000", 4, 4},
        {L"020 7946 0000", -1, -1}, // a national number here is Swedish, not British
        {L"", -1, -1},
        {L"abc", -1, -1},
    };
    for (const Case& c : cases) {
        // Clears the type left by the previous case, so the type checked below must have been set
        // by this findnumber call.
        contacts.setnumbertype(-1);
        EXPECT_EQ(contacts.findnumber(c.number), c.position) << c.number;
        if (c.position >= 0) {
            EXPECT_EQ(contacts.getnumbertype(), c.type) << c.number;
        }
    }
}

// findnumber answers from an index; a change to the contacts, made through another view of the
// store, or a new country code must show in the next answer.
TEST_F(PIMContactsTest, FindNumberFollowsChangesToTheContacts) {
    // One view is kept for the whole test. The two searches below run before any change, so later
    // answers would be wrong if they came from what was found then.
    TestTeleContacts contacts;
    ASSERT_EQ(contacts.findnumber(L"070 123 45 67"), 0);
    ASSERT_EQ(contacts.findnumber(L"08-555 12 12"), 3);

    auto other = platform::store::ContactStore::Create();
    ASSERT_EQ(other->Logon(), ERROR_SUCCESS);
    platform::store::Contact first;
    ASSERT_EQ(other->CreateItem(platform::store::kItemContact, first), ERROR_SUCCESS);
    // "Aalto" sorts before "Berg", so the new contact takes position 0 and moves the others down
    // by one.
    first.Set(platform::store::ContactProperty::FileAs, L"Aalto");
    first.Set(platform::store::ContactProperty::HomeTelephoneNumber, L"+46 70 123 45 67");
    first.Set(platform::store::ContactProperty::CarTelephoneNumber, L"031-77 77 77");
    ASSERT_EQ(first.Save(), ERROR_SUCCESS);

    EXPECT_EQ(contacts.findnumber(L"070 123 45 67"), 0) << "the new first contact has it too";
    // Position 0 alone would not prove the change, since Berg had it before. Type 2, the home
    // number, can only come from the new contact; Berg's number is a mobile one, type 1.
    EXPECT_EQ(contacts.getnumbertype(), 2);
    EXPECT_EQ(contacts.findnumber(L"08-555 12 12"), 4) << "the others moved down";
    EXPECT_EQ(contacts.findnumber(L"+46 31 777777"), 0);
    EXPECT_EQ(contacts.getnumbertype(), 4);

    // Moved behind every other contact, it no longer comes first for the shared number.
    first.Set(platform::store::ContactProperty::FileAs, L"Zorn");
    ASSERT_EQ(first.Save(), ERROR_SUCCESS);
    EXPECT_EQ(contacts.findnumber(L"070 123 45 67"), 0);
    EXPECT_EQ(contacts.getnumbertype(), 1) << "Berg's mobile number";
    // There are six contacts now, so the last one is at position 5.
    EXPECT_EQ(contacts.findnumber(L"+46 31 777777"), 5);
    // A number taken from one contact and given to another.
    first.Set(platform::store::ContactProperty::CarTelephoneNumber, L"");
    first.Set(platform::store::ContactProperty::AssistantTelephoneNumber, L"08-555 12 12");
    ASSERT_EQ(first.Save(), ERROR_SUCCESS);
    // The emptied car number must be forgotten, not just the new assistant number added.
    EXPECT_EQ(contacts.findnumber(L"+46 31 777777"), -1);
    EXPECT_EQ(contacts.findnumber(L"08-555 12 12"), 3) << "Lind still comes before Zorn";

    ASSERT_EQ(first.Delete(), ERROR_SUCCESS);
    EXPECT_EQ(contacts.findnumber(L"+46 31 777777"), -1);
    EXPECT_EQ(contacts.findnumber(L"070 123 45 67"), 0);
    EXPECT_EQ(contacts.getnumbertype(), 1);

    EXPECT_EQ(contacts.findnumber(L"020 7946 0000"), -1);
    // The new code applies to national numbers from now on: 020 7946 0000 becomes +442079460000
    // and matches Nyberg, while 070 123 45 67 becomes +44701234567 and no longer matches Berg's
    // +46 number.
    contacts.setcountrycode(L"+44");
    EXPECT_EQ(contacts.findnumber(L"020 7946 0000"), 4);
    EXPECT_EQ(contacts.findnumber(L"070 123 45 67"), -1) << "now a British national number";
}

TEST_F(PIMContactsTest, NormalizeKeepsDigitsAndUsesTheConfiguredCountry) {
    TestTeleContacts contacts;
    // Blanks, brackets and dashes are dropped, a leading 00 becomes +, and a single leading 0
    // becomes the country code. "0" therefore leaves just +46, while 112 has neither prefix and
    // stays as it is.
    struct Case {
        const wchar_t* number;
        const wchar_t* normalized;
    } cases[] = {
        {L"(070) 123-45 67", L"+46701234567"},
        {L"+46 70 123 45 67", L"+46701234567"},
        {L"0046701234567", L"+46701234567"},
        {L"+44 20 7946 0000", L"+442079460000"},
        {L"", L""},
        {L"0", L"+46"},
        {L"112", L"112"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contacts.normalize(c.number), c.normalized) << c.number;
    contacts.setcountrycode(L"+44");
    EXPECT_EQ(contacts.normalize(L"020 7946 0000"), L"+442079460000");
    EXPECT_EQ(contacts.findnumber(L"020 7946 0000"), 4);
}

TEST(PIMContactsEmptyTest, AnEmptyStoreHasNoContacts) {
    // A plain test without the fixture, because PIMContactsTest would fill the store.
    platform::testing::TempDeviceRoot root;
    TeleContacts contacts{CString()};
    EXPECT_EQ(contacts.getcount(), 0);
    EXPECT_EQ(contacts.getname(0), L"<error>");
    EXPECT_EQ(contacts.findnumber(L"0701234567"), -1);
}
