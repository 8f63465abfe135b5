#pragma once

// Resource ids of the phone plug-in.

#include "platform/base/Types.h"

namespace dialmere {

constexpr UINT IDD_PHONE = 10;
constexpr UINT IDD_PIN = 167;
constexpr UINT IDD_PUK = 168;
constexpr UINT IDD_TIPS = 207;

constexpr UINT IDC_PIN_LABEL = 1152;
constexpr UINT IDC_PIN_EDIT = 1153;
constexpr UINT IDC_PUK_REENTER_LABEL = 1154;
constexpr UINT IDC_PUK_REENTER_EDIT = 1155;
constexpr UINT IDC_PUK_LABEL = 1156;
constexpr UINT IDC_PUK_EDIT = 1157;
constexpr UINT IDC_PUK_NEWPIN_LABEL = 1158;
constexpr UINT IDC_PUK_NEWPIN_EDIT = 1159;
constexpr UINT IDC_TIPS_ICON = 1225;
constexpr UINT IDC_TIPS_TEXT = 1226;
constexpr UINT IDC_TIPS_SHOW = 1227;

// Task-bar icons: registered, not registered.
constexpr UINT IDI_PHONE_REGISTERED = 144;
constexpr UINT IDI_PHONE_UNREGISTERED = 145;
// Navigation-bar signal bitmaps.
constexpr UINT IDB_SIGNAL_FIRST = 211;
constexpr UINT IDB_SIGNAL_LAST = 224;

// Icons of the phone's icon row (skin section "Phone").
constexpr UINT ID_PH_NETWORK = 157;
constexpr UINT ID_PH_BLUETOOTH = 158;
constexpr UINT ID_PH_IRDA = 159;
constexpr UINT ID_PH_GPRS = 160;
constexpr UINT ID_PH_NONETWORK = 161;
constexpr UINT ID_PH_DIVERT = 162;
constexpr UINT ID_PH_PHONE = 163;
constexpr UINT ID_PH_OTHERLINK = 164;

} // namespace dialmere

namespace dialmere {

// The settings pages' templates.
constexpr UINT IDD_SETTINGS_GSM = 131;
constexpr UINT IDD_SETTINGS_NETWORK = 132;
constexpr UINT IDD_SETTINGS_GENERAL = 133;
constexpr UINT IDD_SETTINGS_RINGTONE = 134;
constexpr UINT IDD_SETTINGS_FORWARD = 135;
constexpr UINT IDD_SETTINGS_PROFILE = 136;
constexpr UINT IDD_SETTINGS_INFO = 137;
constexpr UINT IDD_SETTINGS_BUTTONS = 169;
constexpr UINT IDD_SETTINGS_SECURITY = 173;
constexpr UINT IDD_SETTINGS_TOOLBAR = 175;
constexpr UINT IDD_SETTINGS_SKIN = 196;

// Play buttons: not playing up and down, playing up and down.
constexpr UINT IDB_PLAY_UP = 146;
constexpr UINT IDB_STOP_UP = 147;
constexpr UINT IDB_PLAY_DOWN = 148;
constexpr UINT IDB_STOP_DOWN = 149;
// The system information page's copy button, active and inactive.
constexpr UINT IDB_COPY = 165;
constexpr UINT IDB_COPY_INACTIVE = 166;
// The toolbar page's strip and its empty slot.
constexpr UINT IDB_TOOLBAR_STRIP = 186;
constexpr UINT IDB_TOOLBAR_EMPTY = 187;
// Network rows: selectable, active, forbidden, unknown.
constexpr UINT IDB_NET_SELECTABLE = 200;
constexpr UINT IDB_NET_ACTIVE = 201;
constexpr UINT IDB_NET_FORBIDDEN = 202;
constexpr UINT IDB_NET_UNKNOWN = 203;
// Hardware buttons without an icon of their own: calendar, contacts, any other.
constexpr UINT IDB_BUTTON_CALENDAR = 204;
constexpr UINT IDB_BUTTON_CONTACTS = 205;
constexpr UINT IDB_BUTTON_OTHER = 206;

} // namespace dialmere

namespace platform::ui {
class ResourceSet;
}

namespace dialmere {
// Adds the settings pages' templates and pictures to the plug-in's resources.
void AddSettingsResources(platform::ui::ResourceSet& resources);
} // namespace dialmere
