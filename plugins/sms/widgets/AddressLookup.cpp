#include "plugins/sms/widgets/AddressLookup.h"

#include "framework/PIMContacts.h"

namespace msgwidgets {

bool NameFromNumber(const CString& number, CString& name) {
    TeleContacts contacts{CString()};
    const int index = contacts.findnumber(number);
    if (index < 0)
        return false;
    name = contacts.getname(index);
    return true;
}

bool NamesFromNumber(const CString& number, CStringArray& names) {
    TeleContacts contacts{CString()};
    const int count = contacts.getcount();
    for (int i = 0; i < count; ++i) {
        CString fileAs, firstType;
        CMapStringToString numbers;
        long oid = 0;
        int filter = 0;
        if (!contacts.getcontactinfo(i, fileAs, firstType, numbers, oid, filter))
            continue;
        POSITION position = numbers.GetStartPosition();
        while (position) {
            CString type, candidate;
            numbers.GetNextAssoc(position, type, candidate);
            if (candidate == number) {
                names.Add(contacts.getname(i));
                break;
            }
        }
    }
    return names.GetSize() > 0;
}

} // namespace msgwidgets
