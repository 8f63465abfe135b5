/*
 * Keeps contacts as object-store records and turns them into Contact objects and back. Contact and
 * ContactFolder hold a shared pointer to their store and forward their work to it, so the database
 * handle, its id and the lock live in one State. Logon must succeed before other calls can reach
 * the records. Reading is a seek followed by ReadContact under one lock, and writing sends just
 * the properties marked as changed. Number lookups ask the store's number index and then rank the
 * hits by folder position. The text loader at the end parses everything first and then saves
 * through the same objects.
 */
#include "platform/store/ContactStore.h"

#include "platform/base/Error.h"
#include "platform/base/LocalMemory.h"
#include "platform/base/SqliteFile.h"
#include "platform/base/TextCodec.h"
#include "platform/store/ObjectStoreInternal.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace platform::store {
namespace {

// Contact properties are strings with ids from here up, clear of the ids other databases use.
constexpr WORD kFirstContactPropertyId = 0x100;

// Must stay in the order of ContactProperty, because an entry's index is the enum value minus 1:
// MobileTelephoneNumber is 15 and sits at index 14. A new property needs an entry here, an enum
// value and a higher kContactPropertyCount.
constexpr std::array<const wchar_t*, kContactPropertyCount> kPropertyNames = {
    L"FirstName",
    L"MiddleName",
    L"LastName",
    L"Title",
    L"Suffix",
    L"FileAs",
    L"CompanyName",
    L"JobTitle",
    L"Department",
    L"Email1Address",
    L"Email2Address",
    L"Email3Address",
    L"Categories",
    L"BusinessTelephoneNumber",
    L"MobileTelephoneNumber",
    L"HomeTelephoneNumber",
    L"Home2TelephoneNumber",
    L"CarTelephoneNumber",
    L"AssistantTelephoneNumber",
    L"Business2TelephoneNumber",
    L"BusinessFaxNumber",
    L"HomeFaxNumber",
    L"PagerNumber",
    L"HomeAddressStreet",
    L"HomeAddressPostalCode",
    L"HomeAddressCity",
    L"BusinessAddressStreet",
    L"BusinessAddressPostalCode",
    L"BusinessAddressCity",
    L"OtherAddressStreet",
    L"OtherAddressPostalCode",
    L"OtherAddressCity",
};

// The reverse of ContactPropId. Accepted ids run from 0x101 to 0x120, since the enum starts at 1
// and has 32 values; a different type or id gives nullopt, which lets ReadContact pass over
// properties it does not know.
std::optional<ContactProperty> PropertyOfId(CEPROPID propid) {
    if (TypeFromPropID(propid) != CEVT_LPWSTR)
        return std::nullopt;
    const WORD id = HIWORD(propid);
    if (id <= kFirstContactPropertyId || id > kFirstContactPropertyId + kContactPropertyCount)
        return std::nullopt;
    return static_cast<ContactProperty>(id - kFirstContactPropertyId);
}

// Removing '\r' is what lets LoadContactsText take files with CRLF line ends. Text of blanks alone
// comes back empty.
std::wstring Trimmed(std::wstring_view text) {
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::wstring(text);
}

// What the contact is listed under when nobody gave a file-as name.
std::wstring MadeFileAs(const Contact& contact) {
    const std::wstring first = contact.Get(ContactProperty::FirstName);
    const std::wstring middle = contact.Get(ContactProperty::MiddleName);
    const std::wstring last = contact.Get(ContactProperty::LastName);
    std::wstring given = first;
    // The space goes in only between two names, so a middle name alone gets no leading blank.
    if (!middle.empty())
        given += (given.empty() ? L"" : L" ") + middle;
    std::wstring name = last;
    // Last "Berg", first "Anna" and middle "Maria" give "Berg, Anna Maria"; with either side
    // missing the comma is left out too.
    if (!last.empty() && !given.empty())
        name += L", ";
    name += given;
    // May still be empty when there is no company either; Save deals with that case.
    return name.empty() ? contact.Get(ContactProperty::CompanyName) : name;
}

} // namespace

CEPROPID ContactPropId(ContactProperty property) {
    // The value type goes in the low word and the id in the high word, so MobileTelephoneNumber
    // (15) gets id 0x10F. These ids are stored in the records: renumbering the enum would make
    // existing contacts read back under the wrong properties.
    return MAKELONG(CEVT_LPWSTR, kFirstContactPropertyId + static_cast<WORD>(property));
}

const wchar_t* ContactPropertyName(ContactProperty property) {
    // A value of 0 wraps round to a huge index and so falls into the empty-name case as well.
    const auto index = static_cast<std::size_t>(property) - 1;
    return index < kPropertyNames.size() ? kPropertyNames[index] : L"";
}

std::optional<ContactProperty> ContactPropertyFromName(std::wstring_view name) {
    for (std::size_t i = 0; i < kPropertyNames.size(); ++i) {
        // The match is exact, case included.
        if (name == kPropertyNames[i])
            return static_cast<ContactProperty>(i + 1);
    }
    return std::nullopt;
}

std::wstring DialableDigits(std::wstring_view number) {
    std::wstring digits;
    for (wchar_t c : number) {
        // "+46 (0)70-12" becomes "+4607012". Only ASCII digits pass, and a '+' is kept wherever it
        // stands.
        if ((c >= L'0' && c <= L'9') || c == L'+')
            digits.push_back(c);
    }
    return digits;
}

// ---- Contact -----------------------------------------------------------------------------------

std::wstring Contact::Get(ContactProperty property) const {
    const auto found = values.find(property);
    return found == values.end() ? std::wstring() : found->second;
}

void Contact::Set(ContactProperty property, std::wstring value) {
    values[property] = std::move(value);
    // Marked even when the new text equals the old one; Save looks at this mark and does not
    // compare values.
    changed[property] = true;
}

LONG Contact::Save() {
    // A default-constructed Contact has no store until CreateItem or a read gives it one.
    return store ? store->Save(*this) : ERROR_NOT_READY;
}

LONG Contact::Delete() {
    return store ? store->Delete(*this) : ERROR_NOT_READY;
}

// ---- Folder ------------------------------------------------------------------------------------

LONG ContactFolder::Count(long& count) const {
    count = 0;
    return store ? store->Count(count) : ERROR_NOT_READY;
}

LONG ContactFolder::Item(long position, Contact& contact) const {
    return store ? store->ItemAt(position, contact) : ERROR_NOT_READY;
}

// ---- Store -------------------------------------------------------------------------------------

struct ContactStore::State {
    std::mutex lock; // guards everything below
    // The handle carries the seek position, which all callers share. A seek and the read that
    // depends on it must therefore happen under one hold of the lock.
    HANDLE database = INVALID_HANDLE_VALUE;
    CEOID databaseOid = 0;
};

std::shared_ptr<ContactStore> ContactStore::Create() {
    // make_shared cannot reach the private constructor. The object must be owned by a shared_ptr,
    // as shared_from_this is used to link contacts and folders to it.
    return std::shared_ptr<ContactStore>(new ContactStore());
}

ContactStore::ContactStore() : state(std::make_unique<State>()) {}

// Runs only once the last Contact or ContactFolder pointing here is gone, since each of them
// shares ownership.
ContactStore::~ContactStore() {
    Logoff();
}

LONG ContactStore::Logon() {
    std::scoped_lock guard(state->lock);
    // A repeated Logon keeps the open handle and succeeds.
    if (state->database != INVALID_HANDLE_VALUE)
        return ERROR_SUCCESS;
    const CEPROPID fileAs = ContactPropId(ContactProperty::FileAs);
    const SORTORDERSPEC order{fileAs, CEDB_SORT_CASEINSENSITIVE};
    // The first pass may find no database and create it; the second pass then opens it. Creating
    // does not open, so one pass would not be enough.
    for (int attempt = 0; attempt < 2; ++attempt) {
        CEOID oid = 0;
        HANDLE db = CeOpenDatabase(&oid, kContactsDatabaseName, fileAs, 0, nullptr);
        if (db == INVALID_HANDLE_VALUE &&
            GetLastError() == static_cast<DWORD>(ERROR_INVALID_PARAMETER)) {
            // A contacts database made elsewhere without the file-as order: creation order.
            oid = 0;
            db = CeOpenDatabase(&oid, kContactsDatabaseName, 0, 0, nullptr);
        }
        if (db != INVALID_HANDLE_VALUE) {
            state->database = db;
            state->databaseOid = oid;
            return ERROR_SUCCESS;
        }
        if (GetLastError() != static_cast<DWORD>(ERROR_FILE_NOT_FOUND))
            return static_cast<LONG>(GetLastError());
        // Another program may create it at the same moment; then the second open finds it.
        if (!CeCreateDatabase(kContactsDatabaseName, 0, 1, &order) &&
            GetLastError() != static_cast<DWORD>(ERROR_DUP_NAME))
            return static_cast<LONG>(GetLastError());
    }
    // Reached when the database was still not found on the second pass, although creating it had
    // succeeded or reported a duplicate name.
    return ERROR_NOT_READY;
}

LONG ContactStore::Logoff() {
    std::scoped_lock guard(state->lock);
    if (state->database != INVALID_HANDLE_VALUE)
        CloseHandle(state->database);
    // Contacts and folders handed out earlier stay linked to the store, but their calls answer
    // ERROR_NOT_READY until the next Logon.
    state->database = INVALID_HANDLE_VALUE;
    return ERROR_SUCCESS;
}

bool ContactStore::LoggedOn() const {
    std::scoped_lock guard(state->lock);
    return state->database != INVALID_HANDLE_VALUE;
}

LONG ContactStore::GetDefaultFolder(int folderKind, ContactFolder& folder) {
    if (folderKind != kFolderContacts)
        return ERROR_NOT_SUPPORTED;
    // LoggedOn takes the lock itself. The mutex is not recursive, so calling it while holding the
    // lock would deadlock.
    if (!LoggedOn())
        return ERROR_NOT_READY;
    folder.store = shared_from_this();
    return ERROR_SUCCESS;
}

LONG ContactStore::CreateItem(int itemKind, Contact& contact) {
    if (itemKind != kItemContact)
        return ERROR_NOT_SUPPORTED;
    if (!LoggedOn())
        return ERROR_NOT_READY;
    // Drops whatever the caller's object held, including its id, so the first Save creates a
    // record. Nothing is written here.
    contact = Contact();
    contact.store = shared_from_this();
    return ERROR_SUCCESS;
}

// Reads the record at the handle's position; caller holds the lock.
LONG ContactStore::ReadContact(Contact& contact) {
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    WORD count = 0;
    const CEOID oid =
        CeReadRecordProps(state->database, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &size);
    if (!oid) {
        const LONG rc = static_cast<LONG>(GetLastError());
        LocalFree(buffer);
        return rc == ERROR_NO_DATA ? ERROR_NOT_FOUND : rc;
    }
    // Filled apart from the caller's object, which stays as it was when the read fails. Its change
    // marks are empty, so properties just read are not written back.
    Contact read;
    read.store = shared_from_this();
    read.oid = oid;
    const auto* values = reinterpret_cast<const CEPROPVAL*>(buffer);
    for (WORD i = 0; i < count; ++i) {
        // The text is copied into the map here because the string pointers refer to the buffer
        // freed below.
        if (const auto property = PropertyOfId(values[i].propid))
            read.values[*property] = values[i].val.lpwstr;
    }
    LocalFree(buffer);
    contact = std::move(read);
    return ERROR_SUCCESS;
}

LONG ContactStore::GetItemFromOid(CEOID oid, Contact& contact) {
    std::scoped_lock guard(state->lock);
    if (state->database == INVALID_HANDLE_VALUE)
        return ERROR_NOT_READY;
    // The seek places the shared handle on the record that ReadContact then reads.
    if (!oid || !CeSeekDatabase(state->database, CEDB_SEEK_CEOID, oid, nullptr))
        return ERROR_NOT_FOUND;
    return ReadContact(contact);
}

LONG ContactStore::Count(long& count) {
    std::scoped_lock guard(state->lock);
    count = 0;
    if (state->database == INVALID_HANDLE_VALUE)
        return ERROR_NOT_READY;
    CEOIDINFO info{};
    if (!CeOidGetInfo(state->databaseOid, &info))
        return static_cast<LONG>(GetLastError());
    count = info.infDatabase.wNumRecords;
    return ERROR_SUCCESS;
}

LONG ContactStore::ItemAt(long position, Contact& contact) {
    std::scoped_lock guard(state->lock);
    if (state->database == INVALID_HANDLE_VALUE)
        return ERROR_NOT_READY;
    // Positions count from 1 and the seek from 0, so position 1 seeks to offset 0. Testing for
    // less than 1 first keeps a negative value from turning into a huge DWORD.
    if (position < 1 || !CeSeekDatabase(state->database, CEDB_SEEK_BEGINNING,
                                        static_cast<DWORD>(position - 1), nullptr))
        return ERROR_NOT_FOUND;
    return ReadContact(contact);
}

LONG ContactStore::Save(Contact& contact) {
    std::scoped_lock guard(state->lock);
    if (state->database == INVALID_HANDLE_VALUE)
        return ERROR_NOT_READY;
    // A name made here is stored like any other, so changing the last name later does not alter
    // it. Setting FileAs to empty text makes Save build it again.
    if (contact.Get(ContactProperty::FileAs).empty()) {
        const std::wstring made = MadeFileAs(contact);
        if (!made.empty())
            contact.Set(ContactProperty::FileAs, made);
    }
    std::vector<CEPROPVAL> values;
    for (const auto& [property, changed] : contact.changed) {
        if (!changed)
            continue;
        CEPROPVAL value{};
        value.propid = ContactPropId(property);
        // A reference, not a copy: the property value below points into this string, which must
        // stay unchanged until CeWriteRecordProps has run.
        const auto& text = contact.values[property];
        // A new record has nothing to delete, so an empty property is simply left out. On an
        // existing record, empty text removes the stored property.
        if (text.empty() && contact.oid == 0)
            continue;
        if (text.empty())
            value.wFlags = CEDB_PROPDELETE;
        value.val.lpwstr = const_cast<wchar_t*>(text.c_str());
        values.push_back(value);
    }
    static wchar_t empty[] = L"";
    // With no changes, an existing contact succeeds without a write, while a new one still needs a
    // record and gets an empty file-as name.
    if (values.empty()) {
        if (contact.oid != 0)
            return ERROR_SUCCESS;
        // A record needs one property to exist.
        CEPROPVAL value{};
        value.propid = ContactPropId(ContactProperty::FileAs);
        value.val.lpwstr = empty;
        values.push_back(value);
    }
    // Id 0 asks for a new record, and the id returned is kept so that the next Save updates it.
    const CEOID oid = CeWriteRecordProps(state->database, contact.oid,
                                         static_cast<WORD>(values.size()), values.data());
    if (!oid)
        return static_cast<LONG>(GetLastError());
    contact.oid = oid;
    // Cleared only after a successful write; after a failure the marks remain and Save can be
    // tried again.
    contact.changed.clear();
    return ERROR_SUCCESS;
}

LONG ContactStore::Delete(Contact& contact) {
    std::scoped_lock guard(state->lock);
    if (state->database == INVALID_HANDLE_VALUE)
        return ERROR_NOT_READY;
    if (contact.oid == 0)
        return ERROR_NOT_FOUND;
    if (!CeDeleteRecord(state->database, contact.oid))
        return static_cast<LONG>(GetLastError());
    // A second Delete on the same object now answers ERROR_NOT_FOUND.
    contact.oid = 0;
    return ERROR_SUCCESS;
}

std::uint64_t ContactStore::Version() const {
    std::scoped_lock guard(state->lock);
    if (state->database == INVALID_HANDLE_VALUE)
        return 0;
    return DatabaseVersion(state->databaseOid);
}

bool ContactStore::ChangedSince(std::uint64_t since, std::uint64_t& version,
                                std::vector<CEOID>& contacts) {
    std::scoped_lock guard(state->lock);
    version = 0;
    if (state->database == INVALID_HANDLE_VALUE)
        return false;
    return ChangedRecords(state->databaseOid, since, version, contacts);
}

LONG ContactStore::PositionOf(CEOID oid, long& position) {
    std::scoped_lock guard(state->lock);
    position = 0;
    if (state->database == INVALID_HANDLE_VALUE)
        return ERROR_NOT_READY;
    DWORD index = 0;
    if (!oid || !CeSeekDatabase(state->database, CEDB_SEEK_CEOID, oid, &index))
        return ERROR_NOT_FOUND;
    // The index counts from 0 and folder positions from 1. The seek also moves the shared handle,
    // which does not disturb reads because they seek again first.
    position = static_cast<long>(index) + 1;
    return ERROR_SUCCESS;
}

LONG ContactStore::HoldersOf(const std::vector<std::wstring>& forms,
                             std::vector<std::pair<CEOID, int>>& holders) {
    std::scoped_lock guard(state->lock);
    if (state->database == INVALID_HANDLE_VALUE)
        return ERROR_NOT_READY;
    std::vector<std::pair<CEOID, CEPROPID>> found;
    if (!RecordsWithNumber(state->databaseOid, forms, found))
        return static_cast<LONG>(GetLastError());
    // A contact with the same number under two types appears twice, once for each. Hits on
    // properties outside the nine telephone types are dropped.
    for (const auto& [contact, propid] : found) {
        const auto held = std::find_if(
            kTelephoneProperties.begin(), kTelephoneProperties.end(),
            [propid = propid](ContactProperty p) { return ContactPropId(p) == propid; });
        // The distance from the start is the type, so MobileTelephoneNumber gives 1.
        if (held != kTelephoneProperties.end())
            holders.emplace_back(contact, static_cast<int>(held - kTelephoneProperties.begin()));
    }
    return ERROR_SUCCESS;
}

LONG ContactStore::FindByNumber(std::wstring_view number, CEOID& oid, int& type) {
    oid = 0;
    type = -1;
    std::vector<std::pair<CEOID, int>> holders;
    // HoldersOf and PositionOf each take the lock, so this method must not hold it. The store can
    // change between those calls.
    if (const LONG rc = HoldersOf({DialableDigits(number)}, holders); rc != ERROR_SUCCESS)
        return rc;
    // The first holder in folder order, and its first type; positions are counted only when
    // several contacts hold the number.
    const bool several = std::any_of(holders.begin(), holders.end(), [&](const auto& holder) {
        return holder.first != holders.front().first;
    });
    std::optional<std::pair<long, int>> best;
    for (const auto& [contact, heldType] : holders) {
        long position = 0;
        // A contact whose position can no longer be found, such as one deleted since HoldersOf
        // ran, is passed over.
        if (several && PositionOf(contact, position) != ERROR_SUCCESS)
            continue;
        // Pairs compare by position first and type second: a contact at position 2 with type 4
        // beats one at position 3 with type 1.
        if (!best || std::pair(position, heldType) < *best) {
            best = std::pair(position, heldType);
            oid = contact;
            type = heldType;
        }
    }
    return oid ? ERROR_SUCCESS : ERROR_NOT_FOUND;
}

namespace internal {

bool HoldsTelephoneNumber(std::wstring_view database, CEPROPID propid) {
    // The property id alone does not decide, since other databases may use the same id; the
    // database name must match as well, case ignored.
    if (detail::FoldCase(database) != detail::FoldCase(kContactsDatabaseName))
        return false;
    return std::any_of(kTelephoneProperties.begin(), kTelephoneProperties.end(),
                       [&](ContactProperty p) { return ContactPropId(p) == propid; });
}

} // namespace internal

// ---- Text fixture ------------------------------------------------------------------------------

LONG LoadContactsText(const std::wstring& text, ContactsTextError* error) {
    ContactsTextError local;
    // Lets the code below report without testing for null, and clears any error left from an
    // earlier call.
    ContactsTextError& report = error ? *error : local;
    report = ContactsTextError{};
    using Fields = std::vector<std::pair<ContactProperty, std::wstring>>;
    std::vector<Fields> contacts;
    std::size_t start = 0;
    int lineNumber = 0;
    // The bound is inclusive so that empty text and a final line without a line end still take a
    // pass. At the end of the text, start becomes size + 1 and the loop stops.
    while (start <= text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring line = Trimmed(std::wstring_view(text).substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == L';' || line[0] == L'#')
            continue;
        if (line == L"[contact]") {
            contacts.emplace_back();
            continue;
        }
        // The first '=' splits the line, so "CompanyName=A=B" gives the value "A=B".
        const std::size_t equals = line.find(L'=');
        const auto property = equals == std::wstring::npos
                                  ? std::nullopt
                                  : ContactPropertyFromName(Trimmed(line.substr(0, equals)));
        const wchar_t* problem = nullptr;
        if (equals == std::wstring::npos)
            problem = L"expected [contact], Property=text or a comment";
        else if (!property)
            problem = L"unknown contact property";
        else if (contacts.empty())
            problem = L"a property before the first [contact] line";
        if (problem) {
            report.line = lineNumber;
            report.message = problem;
            return ERROR_INVALID_DATA;
        }
        contacts.back().emplace_back(*property, Trimmed(line.substr(equals + 1)));
    }

    // The store is touched only after all lines have parsed, so a bad line writes nothing and does
    // not even create the database.
    auto store = ContactStore::Create();
    LONG rc = store->Logon();
    if (rc != ERROR_SUCCESS) {
        report.message = L"the contact store cannot be opened";
        return rc;
    }
    // Starts after Logon, which may have had to create the database, and takes in all the saves
    // below.
    ObjectStoreBatch batch;
    if ((rc = batch.Begun()) != ERROR_SUCCESS)
        return rc;
    for (const Fields& fields : contacts) {
        Contact contact;
        store->CreateItem(kItemContact, contact);
        for (const auto& [property, value] : fields)
            contact.Set(property, value);
        if ((rc = contact.Save()) != ERROR_SUCCESS) {
            report.message = L"the contact store refused a contact";
            return rc;
        }
    }
    rc = batch.Commit();
    if (rc != ERROR_SUCCESS)
        report.message = L"the contact store refused the contacts";
    return rc;
}

LONG LoadContactsFile(const std::filesystem::path& file, ContactsTextError* error) {
    // Binary mode keeps the bytes as they are; the '\r' of CRLF files is trimmed later, line by
    // line.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error)
            *error = ContactsTextError{0, L"cannot read " + FromUtf8(file.string())};
        return ERROR_FILE_NOT_FOUND;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string content = bytes.str();
    // A UTF-8 byte order mark left in place would become part of the first line, and a "[contact]"
    // there would not be recognised.
    if (content.rfind("\xEF\xBB\xBF", 0) == 0)
        content.erase(0, 3);
    return LoadContactsText(FromUtf8(content), error);
}

} // namespace platform::store
