// The settings pages' templates, in dialog units, and their small pictures: play and stop
// buttons, the copy button, the toolbar preview strip, the network marks and the hardware
// buttons' stand-in icons.

#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/Picture.h"

#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/ControlSupport.h"
#include "platform/controls/Edit.h"
#include "platform/controls/ListCtrl.h"
#include "platform/controls/SpinButtonCtrl.h"
#include "platform/controls/Static.h"
#include "platform/ui/Resource.h"

#include <cstdint>
#include <iterator>
#include <vector>

namespace {

using namespace dialmere;
using platform::ui::DialogItemTemplate;
using platform::ui::DialogTemplate;

// Defines the settings pages' dialogs as constant tables and draws their small pictures in code,
// so neither needs a resource script or image files. Each item table is wrapped by PAGE into a
// template that takes its control count from the table. The picture functions paint on a Picture
// and return the bytes of its bitmap. AddSettingsResources, at the end, registers both kinds under
// the ids by which pages and controls ask for them. The control ids in the tables must match those
// in the pages' message maps and data exchange.
constexpr DWORD kPage = WS_CHILD | DS_CONTROL;
constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT;
// There is no CBS_SORT here, and the pages depend on that: they treat a list index as a stored
// value or as an index into a parallel array, which sorting would break.
constexpr DWORD kDropList = WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
constexpr DWORD kPush = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kGroup = WS_VISIBLE | BS_GROUPBOX;
constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// Report view without a header: the list still needs a column inserted by code before rows show,
// but the user sees no title above them. LVS_SHOWSELALWAYS keeps the chosen row marked when focus
// moves to a button.
constexpr DWORD kReport = WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL |
                          LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER;
constexpr DWORD kReportText =
    WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;

// Group boxes, the tab and the preview strip come last: the first control is the topmost, and
// these lie under the controls they frame.
#define PAGE(name, cx, items)                                                                      \
    const DialogTemplate name = {kPage,           0, 0, 0, cx, 110, L"", L"System", 8, items,      \
                                 std::size(items)}

// The three radio buttons form one group: WS_GROUP on the first starts it, and the other two
// follow directly without it. A control with WS_GROUP placed between them would split the group,
// and two choices could then be on at once. The check box has no text of its own; the static
// control beside it carries the words.
const DialogItemTemplate gsmItems[] = {
    {L"STATIC", L"GSM device:", 1164, kLabel, 0, 2, 8, 42, 8},
    {L"COMBOBOX", L"", 1009, kDropList, 0, 51, 4, 81, 60},
    {L"STATIC", L"Tandrel link", 1228, SS_LEFT, 0, 2, 20, 126, 17},
    {L"STATIC", L"Initial baud rate:", 1166, kLabel, 0, 2, 37, 64, 8},
    {L"COMBOBOX", L"", 1010, kDropList, 0, 67, 37, 43, 60},
    {L"STATIC", L"Prefix:", 1165, kLabel, 0, 2, 57, 42, 8},
    {L"EDIT", L"", 1115, kEdit, 0, 67, 57, 24, 12},
    {L"BUTTON", L"", 1220, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 2, 72, 10, 11},
    {L"STATIC", L"Read SIM phone book", 1221, kLabel, 0, 14, 72, 111, 8},
    {L"STATIC", L"Signal indicator:", 1223, kLabel, 0, 2, 84, 58, 8},
    {L"BUTTON", L"Don't show", 1229, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 62,
     84, 69, 10},
    {L"BUTTON", L"Left (safe)", 1230, WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 9, 94, 50, 10},
    {L"BUTTON", L"Right (normal)", 1231, WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 62, 94, 69, 10},
};
PAGE(gsmTemplate, 137, gsmItems);

// Control ids are unique within a page only. 1128 is the waiting time here, the ring volume on the
// profile page, the spin button on the ring tone page and the function list on the buttons page,
// so an id means nothing without its page.
const DialogItemTemplate forwardItems[] = {
    {L"STATIC", L"All calls:", 1141, kLabel, 0, 6, 15, 72, 8},
    {L"EDIT", L"", 1136, kEdit, 0, 6, 24, 66, 12},
    {L"STATIC", L"When busy:", 1142, kLabel, 0, 6, 38, 72, 8},
    {L"EDIT", L"", 1137, kEdit, 0, 6, 47, 66, 12},
    {L"STATIC", L"When not answered:", 1143, kLabel, 0, 6, 62, 72, 8},
    {L"EDIT", L"", 1138, kEdit, 0, 6, 71, 66, 12},
    {L"STATIC", L"If not reached:", 1144, kLabel, 0, 6, 85, 72, 8},
    {L"EDIT", L"", 1139, kEdit, 0, 6, 94, 66, 12},
    {L"STATIC", L"Wait sec:", 1145, kLabel, 0, 81, 62, 48, 9},
    {L"COMBOBOX", L"", 1128, kDropList, 0, 81, 71, 27, 48},
    {L"BUTTON", L"Fetch", 1140, kPush, 0, 81, 23, 39, 12},
    {L"BUTTON", L"Register", 1146, kPush, 0, 81, 38, 39, 12},
    {L"STATIC", L"", 0xFFFF, WS_VISIBLE | SS_BITMAP, 0, 115, 88, 20, 20},
    {WC_TABCONTROL, L"", 1191, WS_VISIBLE, 0, 2, 2, 133, 106},
};
PAGE(forwardTemplate, 137, forwardItems);

// ES_NUMBER keeps letters from being typed into the new PIN but says nothing about its length;
// CSettingsSecurity limits the field to four characters and checks for exactly four.
const DialogItemTemplate securityItems[] = {
    {L"STATIC", L"Status PIN", 1187, kLabel, 0, 21, 16, 91, 8},
    {L"BUTTON", L"Enable", 1201, kPush, 0, 21, 28, 47, 14},
    {L"BUTTON", L"Disable", 1200, kPush, 0, 71, 28, 47, 14},
    {L"STATIC", L"New PIN:", 1186, kLabel, 0, 21, 67, 44, 10},
    {L"EDIT", L"", 1190, kEdit | ES_NUMBER, 0, 38, 78, 30, 12},
    {L"BUTTON", L"Change", 1188, kPush, 0, 71, 78, 30, 12},
    {L"BUTTON", L"PIN request", 0xFFFF, kGroup, 0, 2, 4, 133, 45},
    {L"BUTTON", L"Change PIN", 1202, kGroup, 0, 2, 55, 133, 43},
};
PAGE(securityTemplate, 137, securityItems);

// The text field is read-only yet keeps its scroll bar, so long reports can be read and copied but
// not changed.
const DialogItemTemplate infoItems[] = {
    {L"STATIC", L"System Information", 1160, kLabel, 0, 6, 4, 66, 8},
    {L"BUTTON", L"Display", 1147, kPush, 0, 96, 4, 39, 12},
    {L"EDIT", L"", 1135, kReportText, 0, 2, 18, 133, 88},
};
PAGE(infoTemplate, 137, infoItems);

const DialogItemTemplate networkItems[] = {
    {L"STATIC", L"Current network:", 1225, kLabel, 0, 2, 4, 114, 8},
    {L"STATIC", L"", 1160, kLabel | WS_BORDER, 0, 2, 15, 133, 14},
    {L"STATIC", L"Select network:", 1224, kLabel, 0, 2, 33, 84, 9},
    {WC_LISTVIEW, L"", 1120, kReport, 0, 2, 43, 133, 38},
    {L"BUTTON", L"Search", 1215, kPush, 0, 12, 88, 50, 14},
    {L"BUTTON", L"Register", 1216, kPush, 0, 72, 88, 50, 14},
};
PAGE(networkTemplate, 137, networkItems);

// The height of a drop-down list includes its opened part: the volume list is 54 units high though
// its rows are only 16 apart. The unnamed group box runs from y 21 to 76 and so frames the three
// value rows, but not the profile list above or the reset button below.
const DialogItemTemplate profileItems[] = {
    {L"STATIC", L"Profile:", 1133, kLabel, 0, 2, 4, 30, 9},
    {L"COMBOBOX", L"", 1130, kDropList, 0, 34, 4, 51, 60},
    {L"BUTTON", L"Play", 1148, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 117, 4, 18, 12},
    {L"STATIC", L"Ring Volume:", 1131, kLabel, 0, 10, 28, 75, 8},
    {L"COMBOBOX", L"", 1128, kDropList, 0, 89, 28, 30, 54},
    {L"STATIC", L"Increasing Ring Signal:", 1132, kLabel, 0, 10, 44, 78, 8},
    {L"COMBOBOX", L"", 1129, kDropList, 0, 89, 44, 30, 30},
    {L"STATIC", L"Keypad tones:", 1233, kLabel, 0, 10, 60, 78, 8},
    {L"COMBOBOX", L"", 1232, kDropList, 0, 89, 60, 30, 63},
    {L"BUTTON", L"Reset profiles", 1149, kPush, 0, 34, 81, 61, 15},
    {L"BUTTON", L"", 0xFFFF, kGroup, 0, 2, 21, 133, 55},
};
PAGE(profileTemplate, 137, profileItems);

// The spin button has UDS_SETBUDDYINT but not UDS_AUTOBUDDY, so it writes its position into the
// delay field only after the page has called SetBuddy. The three owner-drawn and push buttons of
// each tone keep separate ids, as both tones share one page.
const DialogItemTemplate ringToneItems[] = {
    {L"COMBOBOX", L"", 1124, kDropList, 0, 6, 16, 102, 54},
    {L"BUTTON", L"...", 1122, kPush, 0, 111, 16, 18, 12},
    {L"BUTTON", L"Play", 1126, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 6, 34, 18, 12},
    {L"STATIC", L"Delay (sec):", 1163, WS_VISIBLE | SS_RIGHT, 0, 27, 34, 60, 8},
    {L"EDIT", L"", 1129, kEdit | ES_NUMBER, 0, 89, 34, 19, 12},
    {UPDOWN_CLASS, L"", 1128, WS_VISIBLE | UDS_ARROWKEYS | UDS_ALIGNRIGHT | UDS_SETBUDDYINT, 0, 108,
     34, 11, 12},
    {L"COMBOBOX", L"", 1125, kDropList, 0, 6, 69, 102, 54},
    {L"BUTTON", L"...", 1123, kPush, 0, 111, 69, 18, 12},
    {L"BUTTON", L"Play", 1127, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 6, 87, 18, 12},
    {L"BUTTON", L"Ring Tone", 1161, kGroup, 0, 2, 4, 133, 47},
    {L"BUTTON", L"Message Tone", 1162, kGroup, 0, 2, 57, 133, 47},
};
PAGE(ringToneTemplate, 137, ringToneItems);

const DialogItemTemplate skinItems[] = {
    {L"STATIC", L"Select a skin", 1223, kLabel, 0, 3, 4, 108, 8},
    {WC_LISTVIEW, L"", 1222, kReport, 0, 2, 18, 133, 43},
    {L"EDIT", L"", 1173, kReportText, 0, 2, 66, 133, 40},
};
PAGE(skinTemplate, 137, skinItems);

// The list drops LVS_SHOWSELALWAYS from the common style, so its selection is no longer
// highlighted once focus goes elsewhere.
const DialogItemTemplate buttonItems[] = {
    {L"STATIC", L"1. Select Function", 1183, kLabel, 0, 2, 4, 57, 8},
    {L"COMBOBOX", L"", 1128, kDropList, 0, 63, 4, 72, 105},
    {L"STATIC", L"2. Press Hardware Button", 1184, kLabel, 0, 2, 18, 133, 8},
    {WC_LISTVIEW, L"", 1167, kReport & ~LVS_SHOWSELALWAYS, 0, 2, 28, 133, 78},
};
PAGE(buttonTemplate, 137, buttonItems);

constexpr DWORD kSlot = WS_VISIBLE | SS_BITMAP;
// The eight slots follow a rule: slot i has id 14080 + i and stands at x = 10 + 12 * i, so slot 7
// is 14087 at x 94. The strip, 1111, spans x 8 to 121 and comes after them so that it lies
// underneath; listed earlier it would cover them.
const DialogItemTemplate toolbarItems[] = {
    {WC_LISTVIEW, L"", 1203, kReport & ~LVS_SHOWSELALWAYS, 0, 8, 4, 94, 65},
    {L"BUTTON", L"Up", 1204, kPush, 0, 106, 15, 24, 17},
    {L"BUTTON", L"Down", 1205, kPush, 0, 106, 40, 25, 17},
    {L"STATIC", L"Result:", 1214, kLabel, 0, 8, 75, 41, 8},
    {L"STATIC", L"", 14080, kSlot, 0, 10, 85, 15, 13},
    {L"STATIC", L"", 14081, kSlot, 0, 22, 85, 15, 13},
    {L"STATIC", L"", 14082, kSlot, 0, 34, 85, 15, 13},
    {L"STATIC", L"", 14083, kSlot, 0, 46, 85, 15, 13},
    {L"STATIC", L"", 14084, kSlot, 0, 58, 85, 15, 13},
    {L"STATIC", L"", 14085, kSlot, 0, 70, 85, 15, 13},
    {L"STATIC", L"", 14086, kSlot, 0, 82, 85, 15, 13},
    {L"STATIC", L"", 14087, kSlot, 0, 94, 85, 15, 13},
    {L"STATIC", L"", 1111, kSlot, 0, 8, 84, 113, 12},
};
PAGE(toolbarTemplate, 137, toolbarItems);

const DialogItemTemplate generalItems[] = {
    {L"BUTTON", L"Auto Start", 1113, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 6, 6, 84, 12},
};
PAGE(generalTemplate, 134, generalItems);

#undef PAGE

// The values read as 0xRRGGBB: kRed has its largest byte at the top and kBlue at the bottom. A
// COLORREF has red in the low byte, so a value made with RGB() would have red and blue swapped
// here.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kFace = 0xD4D0C8;
constexpr uint32_t kInk = 0x1F2A36;
constexpr uint32_t kShadow = 0x808080;
constexpr uint32_t kGreen = 0x2CA03C;
constexpr uint32_t kRed = 0xC0392B;
constexpr uint32_t kBlue = 0x2E7DD7;
constexpr uint32_t kGrey = 0xA0A4A8;

// A 24 x 16 button face with a play triangle or a stop square; pressed faces sit one pixel
// lower with the shadow on top.
std::vector<uint8_t> PlayPicture(bool stop, bool pressed) {
    Picture picture(24, 16, kFace);
    picture.Frame(0, 0, 24, 16, pressed ? kShadow : kInk);
    const int shift = pressed ? 1 : 0;
    if (stop) {
        picture.Fill(8 + shift, 4 + shift, 16 + shift, 12 + shift, kRed);
    } else {
        // One pixel column per pass, since right and bottom edges are exclusive. The height
        // shrinks by two every second column: column 0 covers rows 4 to 11, column 7 only rows 7
        // and 8, which gives a triangle pointing right.
        for (int column = 0; column < 8; ++column)
            picture.Fill(9 + column + shift, 4 + column / 2 + shift, 10 + column + shift,
                         12 - column / 2 + shift, kGreen);
    }
    return picture.Bmp();
}

// Two sheets, the front one dark when active.
std::vector<uint8_t> CopyPicture(bool active) {
    Picture picture(20, 20, kWhite);
    const uint32_t ink = active ? kInk : kGrey;
    picture.Frame(3, 2, 13, 14, ink);
    // The white fill must come between the two frames: it wipes out the part of the back sheet's
    // outline that the front sheet covers. Without it both outlines would show through each other.
    picture.Fill(7, 6, 17, 18, kWhite);
    picture.Frame(7, 6, 17, 18, ink);
    // Draws four text lines, on rows 9, 11, 13 and 15, inside the front sheet.
    for (int line = 9; line < 16; line += 2)
        picture.Fill(9, line, 15, line + 1, active ? kBlue : kGrey);
    return picture.Bmp();
}

// The background of the toolbar preview; the slot pictures are drawn by their own controls on top
// of it.
std::vector<uint8_t> StripPicture() {
    Picture picture(170, 20, kFace);
    picture.Frame(0, 0, 170, 20, kShadow);
    return picture.Bmp();
}

std::vector<uint8_t> EmptySlotPicture() {
    Picture picture(22, 20, kFace);
    picture.Frame(2, 2, 20, 18, kGrey);
    return picture.Bmp();
}

// 13 x 14 marks of a network row.
std::vector<uint8_t> NetworkPicture(UINT id) {
    // Each mark starts from a white ground, so it blends into a white list row without a mask.
    Picture picture(13, 14, kWhite);
    switch (id) {
    case IDB_NET_SELECTABLE:
        picture.Frame(2, 3, 11, 12, kInk);
        break;
    case IDB_NET_ACTIVE:
        picture.Frame(2, 3, 11, 12, kInk);
        // The green square leaves one white pixel inside the frame on each side: the frame lies on
        // columns 2 and 10, the fill covers 4 to 8.
        picture.Fill(4, 5, 9, 10, kGreen);
        break;
    case IDB_NET_FORBIDDEN:
        // Each pass sets two neighbouring pixels for each diagonal, so the strokes are two pixels
        // thick. They cross in the middle at i = 4, on columns 5 to 7 of row 7.
        for (int i = 0; i < 9; ++i) {
            picture.Set(2 + i, 3 + i, kRed);
            picture.Set(10 - i, 3 + i, kRed);
            picture.Set(3 + i, 3 + i, kRed);
            picture.Set(9 - i, 3 + i, kRed);
        }
        break;
    default: // unknown: a question mark
        picture.Fill(4, 3, 9, 4, kShadow);
        picture.Fill(8, 4, 9, 7, kShadow);
        picture.Fill(6, 7, 8, 8, kShadow);
        picture.Fill(6, 8, 7, 10, kShadow);
        // Row 10 stays empty, which separates the dot from the stem.
        picture.Fill(6, 11, 7, 12, kShadow);
        break;
    }
    return picture.Bmp();
}

// 16 x 16 stand-ins for the hardware buttons' icons: a calendar sheet, a card, a round button.
std::vector<uint8_t> ButtonPicture(UINT id) {
    Picture picture(16, 16, kWhite);
    switch (id) {
    case IDB_BUTTON_CALENDAR:
        picture.Frame(1, 2, 15, 15, kInk);
        // Painted after the frame, the red band covers the frame's top edge. In the other order a
        // dark line would run across the head of the sheet.
        picture.Fill(1, 2, 15, 5, kRed);
        // Gives three rows of four day marks, at y 7, 10 and 13 and x 3, 6, 9 and 12, each two
        // pixels square.
        for (int y = 7; y < 14; y += 3)
            for (int x = 3; x < 13; x += 3)
                picture.Fill(x, y, x + 2, y + 2, kInk);
        break;
    case IDB_BUTTON_CONTACTS:
        picture.Frame(1, 3, 15, 13, kInk);
        picture.Fill(3, 5, 7, 9, kBlue);
        picture.Fill(3, 9, 7, 11, kBlue);
        picture.Fill(9, 6, 13, 7, kInk);
        picture.Fill(9, 9, 13, 10, kInk);
        break;
    default:
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if ((x - 7) * (x - 7) + (y - 7) * (y - 7) <= 36)
                    picture.Set(x, y, (x - 7) * (x - 7) + (y - 7) * (y - 7) >= 25 ? kInk : kFace);
        break;
    }
    return picture.Bmp();
}

} // namespace

namespace dialmere {

// A new page needs its template registered here under the id its constructor hands to
// CSettingsView, as CSettingsProfile does with IDD_SETTINGS_PROFILE.
void AddSettingsResources(platform::ui::ResourceSet& resources) {
    resources.Dialog(IDD_SETTINGS_GSM, gsmTemplate);
    resources.Dialog(IDD_SETTINGS_NETWORK, networkTemplate);
    resources.Dialog(IDD_SETTINGS_GENERAL, generalTemplate);
    resources.Dialog(IDD_SETTINGS_RINGTONE, ringToneTemplate);
    resources.Dialog(IDD_SETTINGS_FORWARD, forwardTemplate);
    resources.Dialog(IDD_SETTINGS_PROFILE, profileTemplate);
    resources.Dialog(IDD_SETTINGS_INFO, infoTemplate);
    resources.Dialog(IDD_SETTINGS_BUTTONS, buttonTemplate);
    resources.Dialog(IDD_SETTINGS_SECURITY, securityTemplate);
    resources.Dialog(IDD_SETTINGS_TOOLBAR, toolbarTemplate);
    resources.Dialog(IDD_SETTINGS_SKIN, skinTemplate);

    // The first argument chooses stop over play, the second the pressed face, so the four calls
    // cover every combination for the two-state preview buttons.
    AddPicture(resources, IDB_PLAY_UP, PlayPicture(false, false));
    AddPicture(resources, IDB_PLAY_DOWN, PlayPicture(false, true));
    AddPicture(resources, IDB_STOP_UP, PlayPicture(true, false));
    AddPicture(resources, IDB_STOP_DOWN, PlayPicture(true, true));
    AddPicture(resources, IDB_COPY, CopyPicture(true));
    AddPicture(resources, IDB_COPY_INACTIVE, CopyPicture(false));
    AddPicture(resources, IDB_TOOLBAR_STRIP, StripPicture());
    AddPicture(resources, IDB_TOOLBAR_EMPTY, EmptySlotPicture());
    // The id serves twice, as the key of the resource and as the choice of drawing. An id without
    // a case of its own gets the default drawing, as IDB_NET_UNKNOWN does.
    for (UINT id : {IDB_NET_SELECTABLE, IDB_NET_ACTIVE, IDB_NET_FORBIDDEN, IDB_NET_UNKNOWN})
        AddPicture(resources, id, NetworkPicture(id));
    for (UINT id : {IDB_BUTTON_CALENDAR, IDB_BUTTON_CONTACTS, IDB_BUTTON_OTHER})
        AddPicture(resources, id, ButtonPicture(id));
}

} // namespace dialmere
