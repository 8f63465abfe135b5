// The applet's dialog templates, in dialog units of the "System" 8 font.

#include "controlpanel/TandrelIds.h"

#include "common/PngImage.h"

#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/Static.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resource.h"

#include <QImage>
#include <QPainter>

#include <iterator>
#include <string>

namespace tandrel {
namespace {

using platform::ui::DialogItemTemplate;
using platform::ui::DialogTemplate;

// Supplies the window resources of the applet. Each dialog is an array of control rows (class,
// text, id, style, extended style, x, y, width, height) wrapped in a template that adds window
// style, size, caption and font. Counts come from std::size, so adding a row needs no second edit.
// The wizard pages get one common size from a macro. The icon is painted with Qt at run time and
// kept as PNG bytes, and the KV_RESOURCES block at the end binds templates and icon to their ids.
constexpr DWORD kPageStyle = WS_CHILD | DS_CONTROL;
constexpr DWORD kLabel = SS_LEFT | WS_VISIBLE;
// ES_AUTOHSCROLL lets text run past the visible width; without it typing stops at the right edge,
// which would cut off long access point names or command strings.
constexpr DWORD kEdit = WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// WS_GROUP opens a new radio group, and selecting one auto radio button clears the others of its
// group. Only the first button of a group takes this style; the rest use kRadio and are reached
// with the arrow keys, not Tab.
constexpr DWORD kRadioFirst = WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP;
constexpr DWORD kRadio = WS_VISIBLE | BS_AUTORADIOBUTTON;
constexpr DWORD kCheck = WS_VISIBLE | BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kButton = WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP;

// The combo box height of 80 includes the dropped list, so its rectangle reaches y 110 although
// the closed control stays above the group box at y 54. Value fields start blank and sit where
// their captions end, e.g. 8 + 58 = 66 for the port states and 8 + 62 = 70 for the versions.
const DialogItemTemplate devicePageItems[] = {
    {L"STATIC", L"Device to use for connections:", IDC_DEVICE_LABEL, kLabel, 0, 3, 18, 126, 10},
    {L"COMBOBOX", L"", IDC_DEVICE_LIST, WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0,
     3, 30, 120, 80},
    {L"STATIC", L"Tandrel Phone:", IDC_LABEL_PHONE, kLabel, 0, 8, 67, 58, 10},
    {L"STATIC", L"Tandrel Data:", IDC_LABEL_DATA, kLabel, 0, 8, 78, 58, 10},
    {L"STATIC", L"Tandrel Extra:", IDC_LABEL_EXTRA, kLabel, 0, 8, 89, 58, 10},
    {L"STATIC", L"", IDC_STATE_PHONE, kLabel, 0, 66, 67, 62, 10},
    {L"STATIC", L"", IDC_STATE_DATA, kLabel, 0, 66, 78, 62, 10},
    {L"STATIC", L"", IDC_STATE_EXTRA, kLabel, 0, 66, 89, 62, 10},
    {L"STATIC", L"Tandrel version:", IDC_LABEL_APPLET_VERSION, kLabel, 0, 8, 112, 62, 9},
    {L"STATIC", L"", IDC_APPLET_VERSION, kLabel, 0, 70, 112, 60, 9},
    {L"STATIC", L"Switch version:", IDC_LABEL_SWITCH_VERSION, kLabel, 0, 8, 121, 62, 9},
    {L"STATIC", L"", IDC_SWITCH_VERSION, kLabel, 0, 70, 121, 60, 9},
    {L"STATIC", L"Driver version:", IDC_LABEL_DRIVER_VERSION, kLabel, 0, 8, 130, 62, 9},
    {L"STATIC", L"", IDC_DRIVER_VERSION, kLabel, 0, 70, 130, 60, 9},
    // Last, so that it lies beneath the labels it frames.
    {L"BUTTON", L"Port state", IDC_STATE_GROUP, WS_VISIBLE | BS_GROUPBOX, 0, 3, 54, 126, 48},
};
const DialogTemplate devicePage = {kPageStyle,
                                   0,
                                   0,
                                   0,
                                   134,
                                   140,
                                   L"Device",
                                   L"System",
                                   8,
                                   devicePageItems,
                                   std::size(devicePageItems)};

// Only the help text comes from the template. It starts at y 116, which leaves the area above
// free; IDC_CONNECTION_LIST has no row here.
const DialogItemTemplate connectionsPageItems[] = {
    {L"STATIC", L"", IDC_CONNECTIONS_HELP, kLabel, 0, 5, 116, 142, 40},
};
const DialogTemplate connectionsPage = {kPageStyle,
                                        0,
                                        0,
                                        0,
                                        160,
                                        160,
                                        L"Connections",
                                        L"System",
                                        8,
                                        connectionsPageItems,
                                        std::size(connectionsPageItems)};

// The page area matches the 160 x 150 of the wizard pages and lacks WS_VISIBLE, so it starts
// hidden. The buttons begin at y 155, just below it. Cancel carries its own id instead of
// IDCANCEL, so the dialog's standard cancel handling does not pick up a click on it.
const DialogItemTemplate wizardItems[] = {
    {L"STATIC", L"", IDC_WIZARD_PAGE_AREA, SS_LEFT, 0, 0, 0, 160, 150},
    {L"BUTTON", L"Cancel", IDC_WIZARD_CANCEL, kButton, 0, 4, 155, 46, 14},
    {L"BUTTON", L"Back", IDC_WIZARD_BACK, kButton, 0, 58, 155, 46, 14},
    {L"BUTTON", L"Next", IDC_WIZARD_NEXT, kButton | BS_DEFPUSHBUTTON, 0, 110, 155, 46, 14},
};
const DialogTemplate wizard = {WS_POPUP | WS_CAPTION | DS_MODALFRAME,
                               0,
                               0,
                               0,
                               160,
                               172,
                               L"New Connection",
                               L"System",
                               8,
                               wizardItems,
                               std::size(wizardItems)};

// IDC_RADIO_SECOND is deliberately the first radio row here and therefore carries the group style.
// Swapping the two rows means swapping kRadioFirst and kRadio as well, or the group would start at
// the wrong button.
const DialogItemTemplate namePageItems[] = {
    {L"STATIC", L"Connection name:", IDC_NAME_LABEL, kLabel, 0, 5, 22, 150, 10},
    {L"EDIT", L"", IDC_NAME_EDIT, kEdit, 0, 5, 33, 150, 13},
    {L"STATIC", L"Connection type:", IDC_TYPE_LABEL, kLabel, 0, 5, 54, 150, 10},
    {L"BUTTON", L"GPRS, EDGE, WCDMA (3G)", IDC_RADIO_SECOND, kRadioFirst, 0, 8, 66, 148, 11},
    {L"BUTTON", L"GSM", IDC_RADIO_FIRST, kRadio, 0, 8, 79, 148, 11},
};
// Reuses IDC_NAME_EDIT from the name page. Control ids need to be unique only within one dialog,
// so a lookup must go through the right page.
const DialogItemTemplate dialNumberPageItems[] = {
    {L"STATIC", L"Dial number:", IDC_DIAL_LABEL, kLabel, 0, 5, 22, 150, 10},
    {L"EDIT", L"", IDC_NAME_EDIT, kEdit, 0, 5, 33, 150, 13},
    {L"STATIC", L"including country code, \ne.g. +46 123 444 555", IDC_DIAL_HINT, kLabel, 0, 5, 52,
     150, 20},
};
const DialogItemTemplate apnPageItems[] = {
    {L"STATIC", L"Access Point Name:", IDC_APN_LABEL, kLabel, 0, 5, 22, 150, 10},
    {L"EDIT", L"", IDC_APN_EDIT, kEdit, 0, 5, 33, 150, 13},
};
// The same two radio ids as on the name page, but with other meanings and in the opposite order:
// here IDC_RADIO_FIRST opens the group.
const DialogItemTemplate tcpipPageItems[] = {
    {L"BUTTON", L"Use server-assigned IP address", IDC_RADIO_FIRST, kRadioFirst, 0, 5, 24, 150, 11},
    {L"BUTTON", L"Use specific IP address", IDC_RADIO_SECOND, kRadio, 0, 5, 37, 150, 11},
    {L"EDIT", L"", IDC_IP_EDIT, kEdit, 0, 16, 50, 100, 13},
    {L"STATIC", L"Address should have the format 123.123.123.123", IDC_IP_HINT, kLabel, 0, 5, 68,
     150, 20},
};
const DialogItemTemplate dnsPageItems[] = {
    {L"BUTTON", L"Use server-assigned addresses", IDC_RADIO_FIRST, kRadioFirst, 0, 5, 24, 150, 11},
    {L"BUTTON", L"Use specific server address", IDC_RADIO_SECOND, kRadio, 0, 5, 37, 150, 11},
    {L"STATIC", L"DNS:", IDC_DNS_LABEL, kLabel, 0, 16, 53, 36, 10},
    {L"EDIT", L"", IDC_DNS_EDIT, kEdit, 0, 54, 51, 90, 13},
    {L"STATIC", L"Alt DNS:", IDC_ALT_DNS_LABEL, kLabel, 0, 16, 70, 36, 10},
    {L"EDIT", L"", IDC_ALT_DNS_EDIT, kEdit, 0, 54, 68, 90, 13},
    {L"BUTTON", L"Advanced", IDC_ADVANCED_BUTTON, kButton, 0, 98, 90, 50, 14},
};
// A macro rather than a function taking a pointer, because std::size needs the array itself. The
// argument must therefore be the name of an item array.
#define KV_WIZARD_PAGE(items)                                                                      \
    DialogTemplate {                                                                               \
        kPageStyle, 0, 0, 0, 160, 150, L"", L"System", 8, items, std::size(items)                  \
    }
const DialogTemplate namePage = KV_WIZARD_PAGE(namePageItems);
const DialogTemplate dialNumberPage = KV_WIZARD_PAGE(dialNumberPageItems);
const DialogTemplate apnPage = KV_WIZARD_PAGE(apnPageItems);
const DialogTemplate tcpipPage = KV_WIZARD_PAGE(tcpipPageItems);
const DialogTemplate dnsPage = KV_WIZARD_PAGE(dnsPageItems);
#undef KV_WIZARD_PAGE

// OK and Cancel use the standard IDOK and IDCANCEL, so the base dialog routes them to OnOK and
// OnCancel. IDC_APN_EDIT stands for the additional commands in this dialog.
const DialogItemTemplate advancedItems[] = {
    {L"BUTTON", L"IP header compression", IDC_IP_HEADER_COMPRESSION, kCheck, 0, 5, 8, 150, 11},
    {L"BUTTON", L"Software compression", IDC_SOFTWARE_COMPRESSION, kCheck, 0, 5, 21, 150, 11},
    {L"STATIC", L"Dial number:", IDC_ADVANCED_DIAL_LABEL, kLabel, 0, 5, 38, 150, 10},
    {L"EDIT", L"", IDC_ADVANCED_DIAL_NUMBER, kEdit, 0, 5, 49, 150, 13},
    {L"STATIC", L"Additional commands:", IDC_ADVANCED_COMMANDS_LABEL, kLabel, 0, 5, 66, 150, 10},
    {L"EDIT", L"", IDC_APN_EDIT, kEdit, 0, 5, 77, 150, 13},
    {L"BUTTON", L"Password required", IDC_PASSWORD_REQUIRED, kCheck, 0, 5, 95, 150, 11},
    {L"BUTTON", L"OK", IDOK, kButton | BS_DEFPUSHBUTTON, 0, 30, 115, 46, 14},
    {L"BUTTON", L"Cancel", IDCANCEL, kButton, 0, 84, 115, 46, 14},
};
const DialogTemplate advanced = {WS_POPUP | WS_CAPTION | DS_MODALFRAME,
                                 0,
                                 0,
                                 0,
                                 160,
                                 136,
                                 L"Advanced",
                                 L"System",
                                 8,
                                 advancedItems,
                                 std::size(advancedItems)};

// The control panel's 32 x 32 icon, drawn for the applet: a handset whose cable splits into
// the multiplexer's channels.
QImage AppletImage() {
    QImage image(32, 32, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it has to be cleared before anything is painted
    // on it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 30, 30), 1));
    p.setBrush(QColor(70, 80, 95));
    // Half-pixel coordinates put the one-pixel outline exactly on whole pixels, which keeps it
    // sharp despite antialiasing.
    p.drawRoundedRect(QRectF(3.5, 2.5, 13, 26), 2, 2);
    p.setBrush(QColor(160, 215, 170));
    p.drawRect(QRectF(5.5, 5.5, 9, 7));
    // The keys are 2 pixels wide at a pitch of 3 (x 6, 9 and 12), so an outline would fill the
    // one-pixel gaps between them.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 220, 220));
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            p.drawRect(QRectF(6 + column * 3, 15 + row * 3, 2, 2));
    p.setPen(QPen(QColor(40, 90, 170), 2));
    p.drawLine(QPointF(17, 16), QPointF(22, 16));
    const QColor channels[] = {QColor(40, 150, 60), QColor(200, 140, 30), QColor(180, 50, 50)};
    for (int i = 0; i < 3; ++i) {
        // Gives y 7, 16 and 25: the middle branch continues the cable straight on at y 16, the
        // others fan out 9 pixels up and down.
        const qreal y = 7 + i * 9;
        // The pen is set again on each pass because the circle below changes it. The line goes
        // first so that the circle, which starts at x 25.5, covers its end at x 27.
        p.setPen(QPen(QColor(40, 90, 170), 2));
        p.drawLine(QPointF(22, 16), QPointF(27, y));
        p.setPen(QPen(QColor(30, 30, 30), 1));
        p.setBrush(channels[i]);
        p.drawEllipse(QPointF(28, y), 2.5, 2.5);
    }
    return image;
}

// The PNG is made on the first call and kept in a function-local static, so the reference and its
// bytes stay valid until the program's static objects are destroyed.
const std::string& AppletIcon() {
    static const std::string png = PngBytes(AppletImage());
    return png;
}

} // namespace
} // namespace tandrel

KV_RESOURCES(tandrelResources) {
    using namespace tandrel;
    resources.Dialog(IDD_DEVICE_PAGE, devicePage);
    resources.Dialog(IDD_CONNECTIONS_PAGE, connectionsPage);
    resources.Dialog(IDD_WIZARD, wizard);
    resources.Dialog(IDD_WIZARD_NAME, namePage);
    resources.Dialog(IDD_WIZARD_DIAL_NUMBER, dialNumberPage);
    resources.Dialog(IDD_WIZARD_APN, apnPage);
    resources.Dialog(IDD_WIZARD_TCPIP, tcpipPage);
    resources.Dialog(IDD_WIZARD_DNS, dnsPage);
    resources.Dialog(IDD_ADVANCED, advanced);
    // Both calls return the same static string, so pointer and length belong together and the
    // bytes outlive this block.
    resources.Icon(IDI_APPLET, AppletIcon().data(), AppletIcon().size());
}
