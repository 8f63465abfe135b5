// The SIM manager's resources: the menu bar, the dialog templates and the two row icons.

#include "simmanager/SimResources.h"

#include "simmanager/PhonebookView.h"

#include "common/PngImage.h"

#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/Static.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resource.h"

#include <QImage>
#include <QPainter>

#include <iterator>
#include <string>

namespace {

using namespace cardvale;
using Item = platform::ui::DialogItemTemplate;
using V = CPhonebookView;

// WS_TABSTOP puts a control in the Tab order, and every style below except kLabel builds on it, so
// Tab skips the static texts.
constexpr DWORD kVisible = WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kButton = BS_PUSHBUTTON | kVisible;
constexpr DWORD kLabel = SS_LEFT | WS_VISIBLE;
// ES_AUTOHSCROLL lets a name or number longer than the box be typed; without it Windows stops
// input at the box's right edge.
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | kVisible;
constexpr DWORD kNumberEdit = kEdit | ES_NUMBER;
// An auto radio button clears the others in its group when it is chosen. A group runs from one
// item with WS_GROUP to the next, so the first radio button of each set below carries that flag.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | kVisible;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | kVisible;
constexpr DWORD kDropList = CBS_DROPDOWNLIST | WS_VSCROLL | kVisible;
// There is no WS_SYSMENU, so the caption has no close button and each template has to bring its
// own OK button.
constexpr DWORD kDialogStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION;

// The menu bar: four buttons, the view's and the frame's commands.
const platform::ui::MenuTemplateItem mainMenu[] = {
    {MF_POPUP, 0, L"File"},
    {MF_STRING, V::ID_GSM_DEVICE, L"GSM Device"},
    {MF_STRING, V::ID_OPTIONS, L"Options..."},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, V::ID_CONNECT, L"Connect"},
    {MF_STRING, V::ID_DISCONNECT, L"Disconnect"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, 57670, L"Help"},
    {MF_STRING, 57664, L"About"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, 57665, L"Exit"},
    {MF_POPUP, 0, L"Edit"},
    {MF_STRING, V::ID_NEW, L"New..."},
    {MF_STRING, V::ID_DELETE, L"Delete"},
    {MF_STRING, V::ID_MODIFY, L"Modify..."},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, V::ID_MOVE_TO_PHONE, L"Move to Phone"},
    {MF_STRING | MF_END, V::ID_MOVE_TO_SIM, L"Move to SIM"},
    {MF_POPUP, 0, L"Transfer"},
    {MF_STRING, V::ID_ADD_TO_PHONEBOOK, L"Add to SIM/Phone"},
    {MF_STRING, V::ID_ADD_TO_CONTACTS, L"Add to Contacts..."},
    {MF_STRING | MF_END, V::ID_TRANSFER_ALL, L"Transfer all to Contacts"},
    {MF_POPUP | MF_END, 0, L"View"},
    {MF_STRING | MF_CHECKED, 32771, L"SIM"},
    {MF_STRING | MF_CHECKED, 32772, L"Phone"},
    {MF_STRING | MF_CHECKED | MF_END, 32783, L"Contacts"},
};

// The title shares its id with the menu because, as in MFC, LoadFrame is given a single id for the
// frame's resources.
const platform::ui::StringResource strings[] = {{IDR_MAINFRAME, L"Cardvale"}};

// SS_LEFT is zero, so adding SS_CENTER to kLabel does centre the text. The last four numbers of an
// item are x, y, width and height in dialog units: the 45 wide button at x 57 sits in the middle
// of the 160 wide dialog.
const Item aboutItems[] = {
    {L"STATIC", L"Version: 1.2", IDC_VERSION, kLabel | SS_CENTER, 0, 4, 12, 150, 10},
    {L"STATIC", L"", IDC_BUILD_LABEL, kLabel | SS_CENTER, 0, 4, 28, 150, 10},
    {L"BUTTON", L"OK", IDOK, kButton, 0, 57, 48, 45, 14},
};

// The height of a drop-down list includes its opened part. The port list at y 30 with height 80
// therefore does not cover the note at y 46 while it is closed.
const Item connectionItems[] = {
    {L"STATIC", L"Choose connection:", IDC_CHOOSE_LABEL, kLabel, 0, 4, 4, 150, 10},
    {L"STATIC", L"", IDC_PROMPT, kLabel, 0, 4, 16, 150, 10},
    {L"COMBOBOX", L"", IDC_PORTS, kDropList, 0, 4, 30, 150, 80},
    {L"STATIC", L"", IDC_NOTE, kLabel, 0, 4, 46, 150, 30},
    {L"STATIC", L"Baud rate:", IDC_BAUD_LABEL, kLabel, 0, 4, 82, 60, 10},
    {L"COMBOBOX", L"", IDC_SPEEDS, kDropList, 0, 66, 80, 88, 80},
    {L"BUTTON", L"OK", IDOK, kButton, 0, 30, 104, 45, 14},
    {L"BUTTON", L"Cancel", IDCANCEL, kButton, 0, 85, 104, 45, 14},
};

// Item order is also Tab order: name, number, the radio pair, OK, Cancel. No item after the SIM
// button starts a new group, so SIM and Phone stay one exclusive pair.
const Item modifyItems[] = {
    {L"STATIC", L"", IDC_MODIFY_LABEL, kLabel, 0, 4, 4, 150, 10},
    {L"STATIC", L"Name:", IDC_NAME_LABEL, kLabel, 0, 4, 20, 40, 10},
    {L"EDIT", L"", IDC_NAME, kEdit, 0, 46, 18, 110, 12},
    {L"STATIC", L"Number:", IDC_NUMBER_LABEL, kLabel, 0, 4, 36, 40, 10},
    {L"EDIT", L"", IDC_NUMBER, kEdit, 0, 46, 34, 110, 12},
    {L"BUTTON", L"SIM", IDC_RADIO_SIM, kRadio | WS_GROUP, 0, 46, 52, 50, 10},
    {L"BUTTON", L"Phone", IDC_RADIO_PHONE, kRadio, 0, 100, 52, 56, 10},
    {L"BUTTON", L"OK", IDOK, kButton, 0, 30, 72, 45, 14},
    {L"BUTTON", L"Cancel", IDCANCEL, kButton, 0, 85, 72, 45, 14},
};

// The two radio buttons form one group although labels stand between them, because those labels
// have no WS_GROUP; adding it there would let both choices be checked at once. WS_GROUP on the SIM
// name field ends the group.
const Item sizesItems[] = {
    {L"BUTTON", L"Trust reported values:", IDC_TRUST, kRadio | WS_GROUP, 0, 4, 4, 150, 10},
    {L"STATIC", L"", IDC_SIM_REPORTED, kLabel, 0, 14, 16, 140, 10},
    {L"STATIC", L"", IDC_PHONE_REPORTED, kLabel, 0, 14, 27, 140, 10},
    {L"BUTTON", L"Use these values:", IDC_USE_THESE, kRadio, 0, 4, 40, 150, 10},
    {L"STATIC", L"SIM:", IDC_SIM_LABEL, kLabel, 0, 4, 54, 40, 10},
    {L"STATIC", L"Name:", IDC_SIM_NAME_LABEL, kLabel, 0, 14, 66, 36, 10},
    {L"EDIT", L"", IDC_SIM_NAME, kNumberEdit | WS_GROUP, 0, 52, 64, 30, 12},
    {L"STATIC", L"characters", IDC_SIM_NAME_UNIT, kLabel, 0, 86, 66, 60, 10},
    {L"STATIC", L"Number:", IDC_SIM_NUMBER_LABEL, kLabel, 0, 14, 80, 36, 10},
    {L"EDIT", L"", IDC_SIM_NUMBER, kNumberEdit, 0, 52, 78, 30, 12},
    {L"STATIC", L"characters", IDC_SIM_NUMBER_UNIT, kLabel, 0, 86, 80, 60, 10},
    {L"STATIC", L"Phone:", IDC_PHONE_LABEL, kLabel, 0, 4, 94, 40, 10},
    {L"STATIC", L"Name:", IDC_PHONE_NAME_LABEL, kLabel, 0, 14, 106, 36, 10},
    {L"EDIT", L"", IDC_PHONE_NAME, kNumberEdit, 0, 52, 104, 30, 12},
    {L"STATIC", L"characters", IDC_PHONE_NAME_UNIT, kLabel, 0, 86, 106, 60, 10},
    {L"STATIC", L"Number:", IDC_PHONE_NUMBER_LABEL, kLabel, 0, 14, 120, 36, 10},
    {L"EDIT", L"", IDC_PHONE_NUMBER, kNumberEdit, 0, 52, 118, 30, 12},
    {L"STATIC", L"characters", IDC_PHONE_NUMBER_UNIT, kLabel, 0, 86, 120, 60, 10},
    {L"BUTTON", L"Autodetect", IDC_AUTODETECT, kButton, 0, 4, 138, 70, 14},
    {L"BUTTON", L"OK", IDOK, kButton, 0, 80, 138, 36, 14},
    {L"BUTTON", L"Cancel", IDCANCEL, kButton, 0, 120, 138, 36, 14},
};

// One row gives three items, without a comma after the last, so the use supplies it. Rows are 16
// units apart: row 4 has its fields at y 18 + 64 = 82 and ends at 94, just above the buttons at y
// 100. A sixth row would start at 98 and run into them.
#define KV_SELECT_ROW(row)                                                                         \
    {L"EDIT", L"", IDC_ROW_NAME + (row), kEdit, 0, 4, 18 + (row)*16, 78, 12},                      \
        {L"EDIT", L"", IDC_ROW_NUMBER + (row), kEdit, 0, 84, 18 + (row)*16, 58, 12}, {             \
        L"BUTTON", L"", IDC_ROW_CHECK + (row), kCheck, 0, 146, 19 + (row)*16, 10, 10               \
    }
// The SIM and PHONE pair opens a group that runs through the rows until WS_GROUP on the "<" button
// ends it. The rows hold no radio buttons, so choosing a target leaves their check boxes alone.
const Item selectItems[] = {
    {L"STATIC", L"Add to ", IDC_ADD_TO_LABEL, kLabel, 0, 4, 4, 30, 10},
    {L"BUTTON", L"SIM", IDC_SELECT_SIM, kRadio | WS_GROUP, 0, 36, 4, 40, 10},
    {L"BUTTON", L"PHONE", IDC_SELECT_PHONE, kRadio, 0, 80, 4, 60, 10},
    KV_SELECT_ROW(0),
    KV_SELECT_ROW(1),
    KV_SELECT_ROW(2),
    KV_SELECT_ROW(3),
    KV_SELECT_ROW(4),
    {L"BUTTON", L"<", IDC_PREVIOUS, kButton | WS_GROUP, 0, 4, 100, 20, 14},
    {L"BUTTON", L">", IDC_NEXT, kButton, 0, 26, 100, 20, 14},
    {L"BUTTON", L"Check all", IDC_CHECK_ALL, kButton, 0, 50, 100, 50, 14},
    {L"BUTTON", L"Clear all", IDC_CLEAR_ALL, kButton, 0, 104, 100, 52, 14},
    {L"BUTTON", L"Reverse name", IDC_REVERSE, kCheck, 0, 4, 118, 100, 10},
    {L"BUTTON", L"OK", IDOK, kButton, 0, 30, 134, 45, 14},
    {L"BUTTON", L"Cancel", IDCANCEL, kButton, 0, 85, 134, 45, 14},
};
#undef KV_SELECT_ROW

// Only the buttons are listed. The space above y 124 is left for the form, IDC_ADD_CONTACT_FORM,
// which is not an item of this template.
const Item addContactItems[] = {
    {L"BUTTON", L"OK", IDOK, kButton, 0, 30, 124, 45, 14},
    {L"BUTTON", L"Cancel", IDCANCEL, kButton, 0, 85, 124, 45, 14},
};

// Width, title and font are the same for all dialogs, and only the height varies. The count must
// belong to the same array as the pointer; taking it with std::size at each call keeps it right
// when items are added.
constexpr platform::ui::DialogTemplate Dialog(short cy, const Item* items, std::size_t count) {
    return {kDialogStyle, 0, 0, 0, 160, cy, L"Cardvale", L"System", 8, items, count};
}

// Each height is the bottom edge of the lowest button plus a margin of 6, here 48 + 14 + 6 = 68.
// Moving the buttons of a dialog means changing its height too.
const platform::ui::DialogTemplate aboutDialog = Dialog(68, aboutItems, std::size(aboutItems));
const platform::ui::DialogTemplate connectionDialog =
    Dialog(124, connectionItems, std::size(connectionItems));
const platform::ui::DialogTemplate modifyDialog = Dialog(92, modifyItems, std::size(modifyItems));
const platform::ui::DialogTemplate sizesDialog = Dialog(158, sizesItems, std::size(sizesItems));
const platform::ui::DialogTemplate selectDialog = Dialog(154, selectItems, std::size(selectItems));
const platform::ui::DialogTemplate addContactDialog =
    Dialog(144, addContactItems, std::size(addContactItems));

// 16 x 16, drawn for the program: a SIM card with its contacts, and a handset.
QImage SimImage() {
    QImage image(16, 16, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be cleared before drawing, or the area around
    // the card would show garbage.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(QColor(40, 40, 40));
    p.setBrush(QColor(70, 120, 200));
    // The step from (10, 1) to (13, 4) cuts off the upper right corner. drawPolygon joins the last
    // point to the first by itself.
    const QPointF card[] = {{3, 1}, {10, 1}, {13, 4}, {13, 14}, {3, 14}};
    p.drawPolygon(card, 5);
    p.setBrush(QColor(230, 190, 60));
    // With a one pixel pen, drawRect covers one pixel more than the given width and height: x 5 to
    // 11 and y 6 to 11, centred on a card that spans x 3 to 13.
    p.drawRect(5, 6, 6, 5);
    return image;
}

QImage PhoneImage() {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(QColor(40, 40, 40));
    p.setBrush(QColor(90, 90, 90));
    // The outline reaches y 1 + 14 = 15, the last row of the image, so a taller body would be cut
    // off.
    p.drawRect(4, 1, 8, 14);
    p.setBrush(QColor(170, 220, 170));
    p.drawRect(5, 3, 6, 4);
    p.setPen(QColor(230, 230, 230));
    // Gives three key rows at y 9, 11 and 13, between the display, which ends at y 7, and the
    // lower edge of the body at 15.
    for (int y = 9; y <= 13; y += 2)
        p.drawLine(6, y, 10, y);
    return image;
}

// The first call, for either icon, draws and encodes both, and later calls reuse them. The strings
// live until the program ends, so the data pointers handed out during registration stay valid.
const std::string& Icon(bool sim) {
    static const std::string simPng = PngBytes(SimImage());
    static const std::string phonePng = PngBytes(PhoneImage());
    return sim ? simPng : phonePng;
}

} // namespace

// Ties each id to its table. A dialog added above can only be loaded by its id once it is
// registered here as well.
KV_RESOURCES(cardvaleResources) {
    resources.Menu(IDR_MAINFRAME, mainMenu);
    resources.Strings(strings);
    resources.Dialog(IDD_ABOUTBOX, aboutDialog);
    resources.Dialog(IDD_CONNECTION, connectionDialog);
    resources.Dialog(IDD_MODIFY_CONTACT, modifyDialog);
    resources.Dialog(IDD_NAME_SIZES, sizesDialog);
    resources.Dialog(IDD_SELECT_CONTACTS, selectDialog);
    resources.Dialog(IDD_ADD_CONTACT, addContactDialog);
    // PNG data contains zero bytes, so the size is passed along with the pointer. The icon ids
    // belong to the view, not to SimResources.h.
    resources.Icon(CPhonebookView::kSimIcon, Icon(true).data(), Icon(true).size());
    resources.Icon(CPhonebookView::kPhoneIcon, Icon(false).data(), Icon(false).size());
}
