#pragma once

// The framework's access to the handheld's contact store: contacts by position (PIMContacts)
// with names, file-as names, e-mail addresses and categories, and the telephone view of them
// (TeleContacts): the nine numbers under translated type names and short codes, a bit filter
// of the kinds a contact has, and a search by number. PIMContact and TeleContact address a
// contact by its object id instead of its position.

#include "platform/base/Array.h"
#include "platform/base/Map.h"
#include "platform/base/String.h"
#include "platform/store/ContactStore.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One contact fetched from the store; the caller releases it.
class IContact {
public:
    explicit IContact(platform::store::Contact contact) : contact(std::move(contact)) {}
    void Release() { delete this; }
    CString Get(platform::store::ContactProperty property) const;
    long GetOid() const { return static_cast<long>(contact.Oid()); }

private:
    ~IContact() = default;
    platform::store::Contact contact;
};

class PIMContacts {
public:
    enum NAMESTYLE { NAMESTYLE_LASTFIRST = 0, NAMESTYLE_FIRSTLAST = 1 };

    PIMContacts();
    virtual ~PIMContacts();
    PIMContacts(const PIMContacts&) = delete;
    PIMContacts& operator=(const PIMContacts&) = delete;

    // -1 when the store could not be opened.
    int getcount();
    CString getname(int i);
    CString getemail(int i);
    CString getfileas(int i);
    CString getemail1(int i);
    CString getemail2(int i);
    CString getemail3(int i);
    CString getcategories(int i);
    int findname(const CString& name);
    int findemail(const CString& address);
    void setstyle(NAMESTYLE style) { nameStyle = style; }
    NAMESTYLE getstyle() const { return nameStyle; }

protected:
    virtual CString formatname(IContact* contact);
    virtual CString formatemail(IContact* contact);
    // Null when there is no such contact.
    virtual IContact* getcontact(long position);

    CString getproperty(int i, platform::store::ContactProperty property);

    std::shared_ptr<platform::store::ContactStore> application;
    platform::store::ContactFolder folder;
    CString errorText = L"<error>";
    bool valid = false;
    NAMESTYLE nameStyle = NAMESTYLE_LASTFIRST;
};

class TeleContacts : public PIMContacts {
public:
    explicit TeleContacts(const CString& localCode);

    void setnumbertype(int type) { numberType = type; }
    int getnumbertype() const { return numberType; }
    int getnumbertypecount() const { return kNumberTypeCount; }
    CString formatnumbertype(int type);
    CString formatnumbertype_short(int type);
    void gettypes(CMapStringToString& map);
    void getshortnames(CStringArray& names);
    bool getcontactinfo(int i, CString& fileAs, CString& firstType, CMapStringToString& numbers,
                        long& oid, int& filter);
    bool getcontactinfo(int i, CString& fileAs, CString& firstType, CMapStringToString& numbers,
                        CMapStringToString& typeNames, long& oid, unsigned short& kinds);
    bool ValidType(int filter, short type);
    int findnumber(const CString& number);

    // The country code a national number ("0" and the subscriber digits) is given; "+46"
    // unless the owner's settings say otherwise.
    void setcountrycode(const CString& code) {
        countryCode = code;
        answered.clear();
    }

    static constexpr int kNumberTypeCount = 9;
    static constexpr int kTypeCount = 12;

protected:
    CString formatemail(IContact* contact) override;
    CString normalize(const CString& number);

    int numberType = 0;
    CString localCode;
    CString countryCode = L"+46";

    static CStringArray s_longname;
    static CStringArray s_shortname;

private:
    void AddToFilter(int& filter, int type);
    CString numberof(IContact* contact, int type);
    int scannumber(const CString& wanted);
    // findnumber's answer from the store's number index.
    int indexednumber(const CString& wanted);
    // The forms a contact's number may be stored in that normalise to `wanted`.
    std::vector<CString> storedforms(const CString& wanted);
    // Answers already given (index and type by normalised number) while the contacts stay at
    // `answeredVersion`: the same callers' rows ask for the same numbers again and again.
    std::map<std::wstring, std::pair<int, int>> answered;
    std::uint64_t answeredVersion = 0;
    static constexpr std::size_t kAnsweredLimit = 4096;
};

class PIMContact : public PIMContacts {
protected:
    // `position` is the contact's object id.
    IContact* getcontact(long oid) override;
};

class TeleContact : public TeleContacts {
public:
    TeleContact() : TeleContacts(CString()) {}

protected:
    IContact* getcontact(long oid) override;
};
