#pragma once

// The handheld's contact store: contacts kept as records of the object store's
// "Contacts Database", one string property per contact property. The classes stand where the
// suite calls the contact store's application, folder, item collection and contact objects:
// log on, take the default contacts folder, count and fetch its items by position (1-based, as
// the collection counts) or by object id, create, save and delete contacts.
//
// Calls answer ERROR_SUCCESS or an error code (the object store's, or ERROR_NOT_READY before
// Logon, ERROR_NOT_FOUND for a position or id with no contact).

#include "platform/base/Types.h"
#include "platform/store/ObjectStore.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::store {

inline constexpr const wchar_t* kContactsDatabaseName = L"Contacts Database";
// The kinds the suite asks for: the default contacts folder and a new contact item.
inline constexpr int kFolderContacts = 10;
inline constexpr int kItemContact = 2;

enum class ContactProperty : WORD {
    FirstName = 1,
    MiddleName,
    LastName,
    Title,
    Suffix,
    FileAs,
    CompanyName,
    JobTitle,
    Department,
    Email1Address,
    Email2Address,
    Email3Address,
    Categories,
    BusinessTelephoneNumber,
    MobileTelephoneNumber,
    HomeTelephoneNumber,
    Home2TelephoneNumber,
    CarTelephoneNumber,
    AssistantTelephoneNumber,
    Business2TelephoneNumber,
    BusinessFaxNumber,
    HomeFaxNumber,
    PagerNumber,
    HomeAddressStreet,
    HomeAddressPostalCode,
    HomeAddressCity,
    BusinessAddressStreet,
    BusinessAddressPostalCode,
    BusinessAddressCity,
    OtherAddressStreet,
    OtherAddressPostalCode,
    OtherAddressCity,
};
inline constexpr WORD kContactPropertyCount = 32;

// The nine telephone numbers in the order the suite numbers their types (0 to 8).
inline constexpr std::array<ContactProperty, 9> kTelephoneProperties = {
    ContactProperty::BusinessTelephoneNumber,
    ContactProperty::MobileTelephoneNumber,
    ContactProperty::HomeTelephoneNumber,
    ContactProperty::Home2TelephoneNumber,
    ContactProperty::CarTelephoneNumber,
    ContactProperty::AssistantTelephoneNumber,
    ContactProperty::Business2TelephoneNumber,
    ContactProperty::BusinessFaxNumber,
    ContactProperty::HomeFaxNumber,
};

// The object-store property id of a contact property.
CEPROPID ContactPropId(ContactProperty property);
// "FirstName", "MobileTelephoneNumber", ... (the names of the text fixture).
const wchar_t* ContactPropertyName(ContactProperty property);
std::optional<ContactProperty> ContactPropertyFromName(std::wstring_view name);

// Keeps the digits and '+' of a number, in order: the form FindByNumber compares.
std::wstring DialableDigits(std::wstring_view number);

class ContactStore;

// One contact: its properties as last read or set, and its object id (0 until first saved).
class Contact {
public:
    Contact() = default;

    CEOID Oid() const { return oid; }
    // Empty text for a property the contact does not have.
    std::wstring Get(ContactProperty property) const;
    void Set(ContactProperty property, std::wstring value);

    // Writes the contact (a new record the first time). An empty file-as name is made from the
    // names (last name, ", ", first name, " " middle name) or else the company, as the handheld's
    // contact store does, so a contact saved with names only is listed by them.
    LONG Save();
    LONG Delete();

private:
    friend class ContactStore;
    std::shared_ptr<ContactStore> store;
    CEOID oid = 0;
    std::map<ContactProperty, std::wstring> values;
    std::map<ContactProperty, bool> changed;
};

// The contacts folder's item collection, in file-as order (case ignored; equal names in the
// order they were created).
class ContactFolder {
public:
    LONG Count(long& count) const;
    // position 1 = the first contact.
    LONG Item(long position, Contact& contact) const;

private:
    friend class ContactStore;
    std::shared_ptr<ContactStore> store;
};

class ContactStore : public std::enable_shared_from_this<ContactStore> {
public:
    static std::shared_ptr<ContactStore> Create();
    ~ContactStore();
    ContactStore(const ContactStore&) = delete;
    ContactStore& operator=(const ContactStore&) = delete;

    // Opens the "Contacts Database", creating it when the device has none.
    LONG Logon();
    LONG Logoff();
    bool LoggedOn() const;

    // Only kFolderContacts exists (ERROR_NOT_SUPPORTED for any other kind).
    LONG GetDefaultFolder(int folderKind, ContactFolder& folder);
    LONG GetItemFromOid(CEOID oid, Contact& contact);
    // Only kItemContact: a new, unsaved contact of this store.
    LONG CreateItem(int itemKind, Contact& contact);

    // The first contact (in folder order) that has `number` among its nine telephone numbers,
    // compared as DialableDigits; `type` is the index in kTelephoneProperties. ERROR_NOT_FOUND
    // when none has it. Answers from the store's index of the contacts' numbers, which every
    // write keeps up to date, so no program reads every contact for its first lookup.
    LONG FindByNumber(std::wstring_view number, CEOID& oid, int& type);
    // Appends the contacts holding a telephone number whose DialableDigits are exactly one of
    // `forms`, each with the number's type (index in kTelephoneProperties), in no particular
    // order; ERROR_NOT_READY before Logon.
    LONG HoldersOf(const std::vector<std::wstring>& forms,
                   std::vector<std::pair<CEOID, int>>& holders);
    // Changes whenever a contact changes, in any program; 0 before Logon. Lets a cache over the
    // contacts know when to rebuild.
    std::uint64_t Version() const;
    // Appends the contacts written or deleted after the store's version `since`, each once,
    // and sets `version` to the version they bring it to; false when the store no longer
    // remembers that far back (then read every contact).
    bool ChangedSince(std::uint64_t since, std::uint64_t& version, std::vector<CEOID>& contacts);
    // A contact's position in the folder (1 = the first).
    LONG PositionOf(CEOID oid, long& position);

private:
    friend class Contact;
    friend class ContactFolder;
    ContactStore();
    struct State;
    std::unique_ptr<State> state;

    LONG ReadContact(Contact& contact);
    LONG Count(long& count);
    LONG ItemAt(long position, Contact& contact);
    LONG Save(Contact& contact);
    LONG Delete(Contact& contact);
};

// Seeds contacts from text (UTF-8 in files), for tests and the run command:
//
//   ; a comment (also '#'); blank lines are ignored
//   [contact]                         starts a new contact
//   FirstName=Anna                    a property by its name, the text up to the end of line
//   MobileTelephoneNumber=+46 70 123 45 67
//
// All contacts are written in one batch: either all of them or, on the first bad line, none.
struct ContactsTextError {
    int line = 0; // 1-based; 0 when the failure is not on a line
    std::wstring message;
};
LONG LoadContactsText(const std::wstring& text, ContactsTextError* error = nullptr);
LONG LoadContactsFile(const std::filesystem::path& file, ContactsTextError* error = nullptr);

} // namespace platform::store
