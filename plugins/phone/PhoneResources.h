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
