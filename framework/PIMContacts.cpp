/*
 * Fetches contacts from the store by position or object id and reads names, addresses and numbers
 * from them. The public getters go through the virtual getcontact, so a subclass changes the way
 * of addressing by overriding it alone, and each fetched contact must be released after use. In
 * the telephone view the current numberType decides which number formatemail gives. A number
 * search normalises its input, then tries remembered answers, then the store's index, and falls
 * back to walking the contacts; a hit leaves its type in numberType.
 */
#include "framework/PIMContacts.h"

#include "framework/Translator.h"
#include "platform/base/Error.h"

#include <mutex>

using platform::store::ContactProperty;

namespace {

// The index is the type: 0 to 8 are telephone kinds and 9 to 11 are e-mail addresses. The short
// names below and the store's kTelephoneProperties are indexed by the same types, so a change of
// order must be made in all of them. The strings are also the keys given to the translator.
constexpr const wchar_t* kLongNames[TeleContacts::kTypeCount] = {
    L"Work tel",  L"Mobile tel", L"Home tel", L"Home2 tel", L"Car tel", L"Assistant tel",
    L"Work2 tel", L"Work fax",   L"Home fax", L"E-mail",    L"E-mail2", L"E-mail3"};
constexpr const wchar_t* kShortNames[TeleContacts::kTypeCount] = {
    L"w", L"m", L"h", L"h2", L"c", L"a", L"w2", L"f", L"hf", L"e", L"e2", L"e3"};
// Entry e belongs to type kFirstEmailType + e, so Email2Address is type 10.
constexpr ContactProperty kEmails[3] = {
    ContactProperty::Email1Address, ContactProperty::Email2Address, ContactProperty::Email3Address};
constexpr int kFirstEmailType = 9;

// Guards the shared type tables while a constructor fills them.
std::mutex tableLock;

bool IsTelephoneType(int type) {
    return type >= 0 && type < TeleContacts::kNumberTypeCount;
}

} // namespace

CString IContact::Get(ContactProperty property) const {
    return CString(contact.Get(property).c_str());
}

// PIMContacts

PIMContacts::PIMContacts() : application(platform::store::ContactStore::Create()) {
    // Each step needs the one before it, and && stops at the first failure. With valid false,
    // getcount answers -1 and getcontact null without touching the folder.
    valid =
        application && application->Logon() == ERROR_SUCCESS &&
        application->GetDefaultFolder(platform::store::kFolderContacts, folder) == ERROR_SUCCESS;
}

PIMContacts::~PIMContacts() {
    if (application)
        application->Logoff();
}

// A count that fails on an open store gives 0 instead of -1; loops up to the count run zero times
// in both cases.
int PIMContacts::getcount() {
    if (!valid)
        return -1;
    long count = 0;
    return folder.Count(count) == ERROR_SUCCESS ? static_cast<int>(count) : 0;
}

IContact* PIMContacts::getcontact(long position) {
    if (!valid || position < 0)
        return nullptr;
    platform::store::Contact contact;
    // Positions count from 0 here but from 1 in the folder, so position 0 asks for item 1.
    if (folder.Item(position + 1, contact) != ERROR_SUCCESS)
        return nullptr;
    return new IContact(std::move(contact));
}

CString PIMContacts::getproperty(int i, ContactProperty property) {
    IContact* contact = getcontact(i);
    if (!contact)
        return errorText;
    // The value is taken before Release, which deletes the contact.
    CString value = contact->Get(property);
    contact->Release();
    return value;
}

CString PIMContacts::getname(int i) {
    IContact* contact = getcontact(i);
    if (!contact)
        return errorText;
    CString name = formatname(contact);
    contact->Release();
    return name;
}

CString PIMContacts::getemail(int i) {
    IContact* contact = getcontact(i);
    if (!contact)
        return errorText;
    CString email = formatemail(contact);
    contact->Release();
    return email;
}

CString PIMContacts::getfileas(int i) {
    return getproperty(i, ContactProperty::FileAs);
}
CString PIMContacts::getemail1(int i) {
    return getproperty(i, ContactProperty::Email1Address);
}
CString PIMContacts::getemail2(int i) {
    return getproperty(i, ContactProperty::Email2Address);
}
CString PIMContacts::getemail3(int i) {
    return getproperty(i, ContactProperty::Email3Address);
}
CString PIMContacts::getcategories(int i) {
    return getproperty(i, ContactProperty::Categories);
}

// Compares with the name as formatname builds it in the current nameStyle, so the spelling to
// search for changes with setstyle. Each step fetches one contact from the store.
int PIMContacts::findname(const CString& name) {
    const int count = getcount();
    for (int i = 0; i < count; ++i)
        if (getname(i) == name)
            return i;
    return -1;
}

int PIMContacts::findemail(const CString& address) {
    const int count = getcount();
    for (int i = 0; i < count; ++i) {
        IContact* contact = getcontact(i);
        // A position that cannot be fetched is skipped, so one unreadable contact does not end the
        // search.
        if (!contact)
            continue;
        bool found = false;
        for (ContactProperty email : kEmails)
            found = found || contact->Get(email) == address;
        contact->Release();
        if (found)
            return i;
    }
    return -1;
}

CString PIMContacts::formatname(IContact* contact) {
    const CString first = contact->Get(ContactProperty::FirstName);
    const CString last = contact->Get(ContactProperty::LastName);
    if (nameStyle == NAMESTYLE_FIRSTLAST)
        return first + L" " + last;
    CString name = last;
    // The comma goes only between two non-empty parts: a contact with just a first name gives that
    // name alone.
    if (!last.IsEmpty() && !first.IsEmpty())
        name += L", ";
    return name + first;
}

CString PIMContacts::formatemail(IContact* contact) {
    return contact->Get(ContactProperty::Email1Address);
}

// TeleContacts

CStringArray TeleContacts::s_longname;
CStringArray TeleContacts::s_shortname;

// The tables are shared by all objects and filled by the first constructor to get the lock; later
// ones find them filled and keep those translations. The lock stops two constructors from both
// seeing an empty table and adding the names twice.
TeleContacts::TeleContacts(const CString& code) : localCode(code) {
    std::scoped_lock guard(tableLock);
    if (s_longname.GetSize() == 0)
        for (const wchar_t* key : kLongNames)
            s_longname.Add(translator.Translate(key));
    if (s_shortname.GetSize() == 0)
        for (const wchar_t* key : kShortNames)
            s_shortname.Add(translator.Translate(key));
}

// The range check keeps type inside kTelephoneProperties; e-mail types and unknown ones give an
// empty string.
CString TeleContacts::numberof(IContact* contact, int type) {
    if (!IsTelephoneType(type))
        return CString();
    return contact->Get(platform::store::kTelephoneProperties[type]);
}

// Through this override the inherited getemail answers the number of the current numberType
// instead of an e-mail address.
CString TeleContacts::formatemail(IContact* contact) {
    return numberof(contact, numberType);
}

// A negative type stands for the current numberType. E-mail types give an empty string, since only
// telephone names are answered here.
CString TeleContacts::formatnumbertype(int type) {
    if (type < 0)
        type = numberType;
    return IsTelephoneType(type) ? s_longname[type] : CString();
}

CString TeleContacts::formatnumbertype_short(int type) {
    if (type < 0)
        type = numberType;
    return IsTelephoneType(type) ? s_shortname[type] : CString();
}

// Adds to the map without clearing it, so entries the caller already has stay unless a short code
// replaces them.
void TeleContacts::gettypes(CMapStringToString& map) {
    for (int type = 0; type < kNumberTypeCount; ++type)
        map.SetAt(s_shortname[type], s_longname[type]);
    for (int type = kFirstEmailType; type < kTypeCount; ++type)
        map.SetAt(translator.Translate(kShortNames[type]), translator.Translate(kLongNames[type]));
}

void TeleContacts::getshortnames(CStringArray& names) {
    names.RemoveAll();
    for (int type = 0; type < kNumberTypeCount; ++type)
        names.Add(s_shortname[type]);
    for (int type = kFirstEmailType; type < kTypeCount; ++type)
        names.Add(translator.Translate(kShortNames[type]));
}

bool TeleContacts::getcontactinfo(int i, CString& fileAs, CString& firstType,
                                  CMapStringToString& numbers, long& oid, int& filter) {
    IContact* contact = getcontact(i);
    if (!contact)
        return false;
    numbers.RemoveAll();
    fileAs = contact->Get(ContactProperty::FileAs);
    bool first = true;
    for (int type = 0; type < kNumberTypeCount; ++type) {
        // formatemail has no type parameter, so the loop passes the type through numberType.
        // Afterwards numberType is 8, whatever setnumbertype had chosen.
        numberType = type;
        CString number = formatemail(contact);
        number.Trim();
        if (number.IsEmpty())
            continue;
        // Bits are only added to filter, which is not cleared here; the caller passes 0 to get the
        // kinds of this contact alone.
        AddToFilter(filter, type);
        numbers.SetAt(s_shortname[type], number);
        if (first)
            firstType = s_shortname[type];
        first = false;
    }
    for (int e = 0; e < 3; ++e) {
        CString address = contact->Get(kEmails[e]);
        address.Trim();
        if (address.IsEmpty())
            continue;
        const CString code = translator.Translate(kShortNames[kFirstEmailType + e]);
        // An e-mail code becomes firstType only while the map is empty, that is, when the contact
        // has no telephone number and no earlier address. With neither numbers nor addresses,
        // firstType keeps the caller's value.
        if (numbers.GetCount() == 0)
            firstType = code;
        AddToFilter(filter, kFirstEmailType + e);
        numbers.SetAt(code, address);
    }
    oid = contact->GetOid();
    contact->Release();
    return true;
}

// Differs from the other overload in its lower-case codes, a second map from code to long name,
// and kinds in place of the filter. kinds starts from 0 here: 1 means some number, 2 some e-mail
// address, and 3 both.
bool TeleContacts::getcontactinfo(int i, CString& fileAs, CString& firstType,
                                  CMapStringToString& numbers, CMapStringToString& typeNames,
                                  long& oid, unsigned short& kinds) {
    IContact* contact = getcontact(i);
    if (!contact)
        return false;
    numbers.RemoveAll();
    typeNames.RemoveAll();
    kinds = 0;
    fileAs = contact->Get(ContactProperty::FileAs);
    for (int type = 0; type < kNumberTypeCount; ++type) {
        numberType = type;
        CString number = formatemail(contact);
        number.Trim();
        if (number.IsEmpty())
            continue;
        CString code = s_shortname[type];
        // firstType and the keys of both maps use the same lower-case code, so firstType can be
        // looked up in either map.
        code.MakeLower();
        if (numbers.GetCount() == 0)
            firstType = code;
        numbers.SetAt(code, number);
        typeNames.SetAt(code, s_longname[type]);
        kinds |= 1;
    }
    for (int e = 0; e < 3; ++e) {
        CString address = contact->Get(kEmails[e]);
        address.Trim();
        if (address.IsEmpty())
            continue;
        CString code = translator.Translate(kShortNames[kFirstEmailType + e]);
        code.MakeLower();
        if (numbers.GetCount() == 0)
            firstType = code;
        numbers.SetAt(code, address);
        typeNames.SetAt(code, translator.Translate(kLongNames[kFirstEmailType + e]));
        kinds |= 2;
    }
    oid = contact->GetOid();
    contact->Release();
    return true;
}

// Bit n of the filter stands for type n. A contact with a mobile number (type 1) and a first
// e-mail address (type 9) has 2 + 512 = 514.
bool TeleContacts::ValidType(int filter, short type) {
    return type >= 0 && type < kTypeCount && (filter & (1 << type)) != 0;
}

void TeleContacts::AddToFilter(int& filter, int type) {
    if (type < 0)
        type = numberType;
    if (type < kTypeCount)
        filter |= 1 << type;
}

// Keeps digits and '+' and then rewrites the prefix, so that different spellings compare equal.
// With country code "+46", "070-12 34", "+46 70 1234" and "0046701234" all give "+46701234". A
// number without such a prefix stays as its bare digits, and text with neither digits nor '+'
// gives an empty string.
CString TeleContacts::normalize(const CString& number) {
    CString kept;
    for (int i = 0; i < number.GetLength(); ++i) {
        const wchar_t c = number.GetAt(i);
        if ((c >= L'0' && c <= L'9') || c == L'+')
            kept += c;
    }
    // Handles a number stored with localCode in front of the national 0. With localCode "9",
    // "90701234" loses the 9 and the 0 and becomes "+46701234". The length test makes sure there
    // is a character after the code to look at.
    if (!localCode.IsEmpty() && kept.GetLength() > localCode.GetLength() &&
        kept.Left(localCode.GetLength()) == localCode && kept.GetAt(localCode.GetLength()) == L'0')
        kept = countryCode + kept.Mid(localCode.GetLength() + 1);
    // "00" is the international prefix, not a national 0: "0046..." is "+46...", not
    // "+46046...". The country code is the owner's, not always Sweden's.
    if (kept.Left(2) == L"00")
        kept = L"+" + kept.Mid(2);
    else if (kept.Left(1) == L"0")
        kept = countryCode + kept.Mid(1);
    return kept;
}

// For "+46701234" with localCode "9" the candidates are that number itself, "0046701234",
// "0701234" and "90701234". The final check drops a form that reads back differently: "+460701"
// would give the national form "00701", which normalises to "+701".
std::vector<CString> TeleContacts::storedforms(const CString& wanted) {
    std::vector<CString> forms = {wanted};
    if (wanted.Left(1) == L"+")
        forms.push_back(L"00" + wanted.Mid(1));
    if (!countryCode.IsEmpty() && wanted.Left(countryCode.GetLength()) == countryCode) {
        const CString national = L"0" + wanted.Mid(countryCode.GetLength());
        forms.push_back(national);
        if (!localCode.IsEmpty())
            forms.push_back(localCode + national);
    }
    // Only the forms that do normalise to it: the rules above are normalize's, read backwards.
    std::erase_if(forms, [&](const CString& form) { return normalize(form) != wanted; });
    return forms;
}

// Answers the first matching contact's position, or -1, and sets numberType to the kind of number
// that matched. A miss leaves numberType as it was.
int TeleContacts::findnumber(const CString& number) {
    const CString wanted = normalize(number);
    if (wanted.IsEmpty())
        return -1;
    // An object that is not valid may have no store to ask for a version. scannumber then sees a
    // count of -1 and answers -1.
    if (!valid)
        return scannumber(wanted);
    // Remembered positions hold for one state of the contacts only, so a changed version discards
    // them all.
    const std::uint64_t version = application->Version();
    if (version != answeredVersion) {
        answered.clear();
        answeredVersion = version;
    }
    const std::wstring key(wanted.GetString());
    // Version 0 switches the memory off: nothing is answered from it here and nothing is stored
    // below. A remembered answer restores numberType too, so it has the same effect as a fresh
    // search.
    if (const auto known = answered.find(key); version != 0 && known != answered.end()) {
        numberType = known->second.second;
        return known->second.first;
    }
    const int found = indexednumber(wanted);
    if (answered.size() >= kAnsweredLimit)
        answered.clear();
    // Only hits are remembered; a number that was not found is looked up again on the next call.
    if (version != 0 && found >= 0)
        answered[key] = {found, numberType};
    return found;
}

int TeleContacts::indexednumber(const CString& wanted) {
    // The store indexes every contact's number as written (its dialable digits), so only the
    // stored forms of this one are looked up, whatever the number of contacts.
    std::vector<std::wstring> forms;
    for (const CString& form : storedforms(wanted))
        forms.emplace_back(form.GetString());
    std::vector<std::pair<CEOID, int>> holders;
    // When the index cannot answer, the search falls back to reading the contacts one by one.
    if (application->HoldersOf(forms, holders) != ERROR_SUCCESS)
        return scannumber(wanted);
    // The first holder in position and type order, as a walk would find it.
    long best = 0;
    int bestType = -1;
    for (const auto& [contact, type] : holders) {
        long position = 0;
        if (application->PositionOf(contact, position) != ERROR_SUCCESS)
            continue;
        // bestType is -1 until a holder is chosen. After that the lowest position wins, and within
        // one contact the lowest type: holders at (5, 1), (3, 7) and (3, 2) give position 3 and
        // type 2.
        if (bestType < 0 || position < best || (position == best && type < bestType)) {
            best = position;
            bestType = type;
        }
    }
    if (bestType < 0)
        return -1;
    numberType = bestType;
    // The store's positions count from 1 and the callers' from 0, so position 3 is answered as 2.
    return static_cast<int>(best - 1);
}

// Reads with numberof, which takes the type as an argument, so numberType changes only on a hit.
// The order is by position and then by type, the same order indexednumber uses to pick among
// holders.
int TeleContacts::scannumber(const CString& wanted) {
    const int count = getcount();
    for (int i = 0; i < count; ++i) {
        IContact* contact = getcontact(i);
        if (!contact)
            continue;
        for (int type = 0; type < kNumberTypeCount; ++type) {
            const CString candidate = numberof(contact, type);
            if (!candidate.IsEmpty() && normalize(candidate) == wanted) {
                contact->Release();
                numberType = type;
                return i;
            }
        }
        contact->Release();
    }
    return -1;
}

// By object id

IContact* PIMContact::getcontact(long oid) {
    if (!valid)
        return nullptr;
    platform::store::Contact contact;
    // The inherited getters pass their argument straight to getcontact, so for this class the i
    // they take is an object id, such as GetOid returns, and no 1 is added.
    if (application->GetItemFromOid(static_cast<CEOID>(oid), contact) != ERROR_SUCCESS)
        return nullptr;
    return new IContact(std::move(contact));
}

// Repeats PIMContact's lookup because this class descends from TeleContacts, not from PIMContact.
// getcontactinfo therefore takes an object id here.
IContact* TeleContact::getcontact(long oid) {
    if (!valid)
        return nullptr;
    platform::store::Contact contact;
    if (application->GetItemFromOid(static_cast<CEOID>(oid), contact) != ERROR_SUCCESS)
        return nullptr;
    return new IContact(std::move(contact));
}
