/*
 * Wraps the address book dialog object's two lookups so that callers get a plain false, not a null
 * pointer, when that object does not exist.
 */
#include "plugins/sms/widgets/AddressLookup.h"

#include "plugins/addressbook/AddressDlg.h"

namespace msgwidgets {

bool NameFromNumber(const CString& number, CString& name) {
    CAddressDlg* book = CAddressDlg::GetAddressDlg();
    return book && book->GetNameFromNumber(number, name);
}

bool NamesFromNumber(const CString& number, CStringArray& names) {
    CAddressDlg* book = CAddressDlg::GetAddressDlg();
    CStringList found;
    if (!book || !book->GetNameListFromNumber(number, found))
        return false;
    // GetNext returns the current name and moves the position on. Names are appended, so pass an
    // empty array.
    for (POSITION position = found.GetHeadPosition(); position;)
        names.Add(found.GetNext(position));
    return names.GetSize() > 0;
}

} // namespace msgwidgets
