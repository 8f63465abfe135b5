// The plug-in's dialog templates, and its bitmaps and icons, drawn here as small pictures of
// signal bars and a handset.

#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/Picture.h"

#include "platform/controls/Button.h"
#include "platform/controls/Edit.h"
#include "platform/controls/Static.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resource.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

namespace {

using namespace dialmere;
using platform::ui::DialogItemTemplate;
using platform::ui::DialogTemplate;

// The strip at the bottom of the screen: 240 x 75 pixels in dialog units.
const DialogTemplate phoneTemplate = {
    WS_CHILD | DS_CONTROL, 0, 0, 0, 160, 46, L"", L"System", 8, nullptr, 0};

// The PIN and PUK dialogs' hidden digit fields.
constexpr DWORD kPinEdit =
    WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_NUMBER | ES_AUTOHSCROLL;

// The edit field comes before the buttons, and that order is also the order in which the Tab key
// moves. OK is the default button, so Enter confirms the PIN.
const DialogItemTemplate pinItems[] = {
    {L"STATIC", L"PIN:", IDC_PIN_LABEL, WS_VISIBLE | SS_LEFT, 0, 4, 7, 50, 8},
    {L"EDIT", L"", IDC_PIN_EDIT, kPinEdit, 0, 58, 5, 76, 12},
    {L"BUTTON", L"OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 24, 25, 40, 14},
    {L"BUTTON", L"Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 0, 75, 25, 40, 14},
};
// The item count is taken from the array, so adding a control to pinItems needs no second change
// here. The dialog size is fixed, however, and has to be raised by hand if the new control lies
// outside it.
const DialogTemplate pinTemplate = {DS_MODALFRAME | WS_POPUP | WS_CAPTION,
                                    0,
                                    0,
                                    0,
                                    139,
                                    44,
                                    L"PIN",
                                    L"System",
                                    8,
                                    pinItems,
                                    std::size(pinItems)};

// Three rows spaced 16 units apart: labels at 7, 23 and 39, fields two units higher so that their
// text lines up. The new PIN is asked for twice because the password style hides what is typed.
const DialogItemTemplate pukItems[] = {
    {L"STATIC", L"PUK:", IDC_PUK_LABEL, WS_VISIBLE | SS_LEFT, 0, 4, 7, 52, 8},
    {L"EDIT", L"", IDC_PUK_EDIT, kPinEdit, 0, 58, 5, 76, 12},
    {L"STATIC", L"New PIN:", IDC_PUK_NEWPIN_LABEL, WS_VISIBLE | SS_LEFT, 0, 4, 23, 52, 8},
    {L"EDIT", L"", IDC_PUK_NEWPIN_EDIT, kPinEdit, 0, 58, 21, 76, 12},
    {L"STATIC", L"Re-enter PIN:", IDC_PUK_REENTER_LABEL, WS_VISIBLE | SS_LEFT, 0, 4, 39, 52, 8},
    {L"EDIT", L"", IDC_PUK_REENTER_EDIT, kPinEdit, 0, 58, 37, 76, 12},
    {L"BUTTON", L"OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 24, 60, 40, 14},
    {L"BUTTON", L"Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 0, 75, 60, 40, 14},
};
// The buttons end at 60 + 14 = 74, which leaves 8 units below them in the height of 82.
const DialogTemplate pukTemplate = {DS_MODALFRAME | WS_POPUP | WS_CAPTION,
                                    0,
                                    0,
                                    0,
                                    139,
                                    82,
                                    L"PUK",
                                    L"System",
                                    8,
                                    pukItems,
                                    std::size(pukItems)};

// With SS_ICON the text of a static control names an icon resource, and "#144" means resource
// number 144. That is the value of IDI_PHONE_REGISTERED, so renumbering the icon means changing
// this string too.
const DialogItemTemplate tipsItems[] = {
    {L"STATIC", L"#144", IDC_TIPS_ICON, WS_VISIBLE | SS_ICON, 0, 4, 4, 16, 16},
    {L"STATIC", L"", IDC_TIPS_TEXT, WS_VISIBLE | SS_LEFT, 0, 24, 4, 104, 64},
    {L"BUTTON", L"Show tips on startup", IDC_TIPS_SHOW, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
     0, 4, 74, 124, 12},
};
const DialogTemplate tipsTemplate = {DS_MODALFRAME | WS_POPUP | WS_CAPTION,
                                     0,
                                     0,
                                     0,
                                     132,
                                     93,
                                     L"Did you know?",
                                     L"System",
                                     8,
                                     tipsItems,
                                     std::size(tipsItems)};

constexpr uint32_t kWhite = 0xFFFFFF;
// The dark signal bars and the body of the handset share this colour.
constexpr uint32_t kInk = 0x1F2A36;
constexpr uint32_t kDim = 0xB8C0C8;
// Used for the "G" on the signal bars and also for the waves beside the registered handset, so a
// change here shows in both pictures.
constexpr uint32_t kGprs = 0x1E7F3A;
constexpr uint32_t kAlarm = 0xC0392B;

// Signal bars for the navigation bar: six bars, `filled` of them dark; -1 draws no bars but a
// cross (no signal). With gprs, a small "G" stands at the left.
std::vector<uint8_t> SignalPicture(int filled, bool gprs) {
    constexpr int kWidth = 22;
    constexpr int kHeight = 16;
    Picture picture(kWidth, kHeight, kWhite);
    const int left = 6;
    // Bars stand three pixels apart and grow by two rows each: the first starts at row 11, the
    // last at row 1. A filled value of -1 makes every bar dim, since no bar number is below it,
    // and the cross is then drawn over them.
    for (int bar = 0; bar < 6; ++bar) {
        const int x = left + bar * 3;
        const int top = kHeight - 3 - (bar + 1) * 2;
        picture.Fill(x, top, x + 2, kHeight - 1, bar < filled ? kInk : kDim);
    }
    // Two diagonals run over columns 11 to 17 and rows 3 to 9 and meet at column 14, row 6. They
    // are drawn after the bars so that they stay on top.
    if (filled < 0) {
        for (int i = 0; i < 7; ++i) {
            picture.Set(left + 5 + i, 3 + i, kAlarm);
            picture.Set(left + 11 - i, 3 + i, kAlarm);
        }
    }
    // The letter is put together from five strokes and stays left of x = 6, where the bars begin.
    if (gprs) {
        picture.Fill(0, 5, 4, 6, kGprs);
        picture.Fill(0, 5, 1, 12, kGprs);
        picture.Fill(0, 11, 4, 12, kGprs);
        picture.Fill(3, 8, 4, 12, kGprs);
        picture.Fill(2, 8, 4, 9, kGprs);
    }
    return picture.Bmp();
}

// A handset with a mark: signal waves when registered, a cross when not.
std::vector<uint8_t> HandsetPicture(bool registered) {
    Picture picture(16, 16, kWhite);
    picture.Fill(4, 2, 9, 15, kInk);
    picture.Fill(5, 4, 8, 8, kWhite);
    picture.Fill(5, 9, 6, 10, kWhite);
    picture.Fill(7, 9, 8, 10, kWhite);
    picture.Fill(5, 11, 6, 12, kWhite);
    picture.Fill(7, 11, 8, 12, kWhite);
    // Both marks stand to the right of the handset body, which ends at x = 9.
    if (registered) {
        picture.Fill(11, 8, 12, 14, kGprs);
        picture.Fill(13, 5, 14, 14, kGprs);
        picture.Fill(15, 2, 16, 14, kGprs);
    } else {
        for (int i = 0; i < 5; ++i) {
            picture.Set(10 + i, 2 + i, kAlarm);
            picture.Set(14 - i, 2 + i, kAlarm);
        }
    }
    return picture.Bmp();
}

} // namespace

// Registers each resource under the id by which the dialogs and icon loaders ask for it.
KV_RESOURCES(phoneResources) {
    resources.Dialog(IDD_PHONE, phoneTemplate);
    resources.Dialog(IDD_PIN, pinTemplate);
    resources.Dialog(IDD_PUK, pukTemplate);
    resources.Dialog(IDD_TIPS, tipsTemplate);

    // 211-222: bars 2 to 7 without and with GPRS; 223 and 224: no bars with and without GPRS.
    for (int bars = 2; bars <= 7; ++bars) {
        // The number of dark bars is one less than the level: level 2 gives ids 211 and 212 with
        // one dark bar, level 7 gives 221 and 222 with six. NavbarBitmapId in the service uses the
        // same formula, so the two have to change together.
        AddPicture(resources, IDB_SIGNAL_FIRST + (bars - 2) * 2, SignalPicture(bars - 1, false));
        AddPicture(resources, IDB_SIGNAL_FIRST + (bars - 2) * 2 + 1, SignalPicture(bars - 1, true));
    }
    // The order is reversed here: the picture with GPRS has the lower id, whereas in the pairs
    // above it has the higher one.
    AddPicture(resources, 223, SignalPicture(-1, true));
    AddPicture(resources, 224, SignalPicture(-1, false));
    AddPicture(resources, IDI_PHONE_REGISTERED, HandsetPicture(true), true);
    AddPicture(resources, IDI_PHONE_UNREGISTERED, HandsetPicture(false), true);
    AddSettingsResources(resources);
}
