#include "plugins/addressbook/PhoneStrip.h"

namespace namestow {

void ShowOnPhoneStrip(const CString&, const CString&) {}

} // namespace namestow
