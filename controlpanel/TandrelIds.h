#pragma once

// Resource and control ids of the applet, and the names it shares with the port switch program
// and the platform.

#include "platform/base/Types.h"

namespace tandrel {

// Dialog templates.
constexpr UINT IDD_DEVICE_PAGE = 131;
constexpr UINT IDI_APPLET = 136;
constexpr UINT IDD_CONNECTIONS_PAGE = 137;
constexpr UINT IDD_WIZARD_TCPIP = 138;
constexpr UINT IDD_WIZARD_DNS = 139;
constexpr UINT IDD_WIZARD_APN = 140;
constexpr UINT IDD_WIZARD = 141;
constexpr UINT IDD_ADVANCED = 143;
constexpr UINT IDD_WIZARD_DIAL_NUMBER = 144;
constexpr UINT IDD_WIZARD_NAME = 145;

// Device page.
constexpr UINT IDC_DEVICE_LIST = 1000;
constexpr UINT IDC_STATE_DATA = 1004;
constexpr UINT IDC_STATE_PHONE = 1005;
constexpr UINT IDC_STATE_EXTRA = 1006;
constexpr UINT IDC_LABEL_PHONE = 1007;
constexpr UINT IDC_LABEL_DATA = 1008;
constexpr UINT IDC_LABEL_EXTRA = 1009;
constexpr UINT IDC_DRIVER_VERSION = 1012;
constexpr UINT IDC_SWITCH_VERSION = 1013;
constexpr UINT IDC_APPLET_VERSION = 1014;
constexpr UINT IDC_DEVICE_LABEL = 1049;
constexpr UINT IDC_STATE_GROUP = 1068;
constexpr UINT IDC_LABEL_APPLET_VERSION = 1069;
constexpr UINT IDC_LABEL_SWITCH_VERSION = 1070;
constexpr UINT IDC_LABEL_DRIVER_VERSION = 1071;

// Connections page.
constexpr UINT IDC_CONNECTION_LIST = 1;
constexpr UINT IDC_CONNECTIONS_HELP = 1050;
constexpr UINT ID_CONNECTION_DELETE = 1025;
constexpr UINT ID_CONNECTION_SET_DEFAULT = 1026;
constexpr UINT ID_CONNECTION_NEW = 1027;
constexpr UINT ID_CONNECTION_EDIT = 1028;

// Wizard and its pages.
constexpr UINT IDC_WIZARD_NEXT = 1035;
constexpr UINT IDC_WIZARD_BACK = 1016;
constexpr UINT IDC_WIZARD_CANCEL = 1019;
constexpr UINT IDC_WIZARD_PAGE_AREA = 1037;
constexpr UINT IDC_RADIO_FIRST = 1017;  // "GSM"; server-assigned addresses
constexpr UINT IDC_RADIO_SECOND = 1018; // "GPRS, EDGE, WCDMA (3G)"; specific addresses
constexpr UINT IDC_NAME_EDIT = 1020;    // also the dial number page's edit
constexpr UINT IDC_APN_EDIT = 1021;     // also the Advanced dialog's additional commands
constexpr UINT IDC_DNS_EDIT = 1024;
constexpr UINT IDC_ALT_DNS_EDIT = 1025;
constexpr UINT IDC_IP_EDIT = 1026;
constexpr UINT IDC_ADVANCED_BUTTON = 1027;
constexpr UINT IDC_IP_HEADER_COMPRESSION = 1029;
constexpr UINT IDC_SOFTWARE_COMPRESSION = 1030;
constexpr UINT IDC_ADVANCED_DIAL_NUMBER = 1038;
constexpr UINT IDC_ADVANCED_DIAL_LABEL = 1039;
constexpr UINT IDC_ADVANCED_COMMANDS_LABEL = 1040;
constexpr UINT IDC_PASSWORD_REQUIRED = 1042;
constexpr UINT IDC_NAME_LABEL = 1051;
constexpr UINT IDC_TYPE_LABEL = 1052;
constexpr UINT IDC_IP_HINT = 1053;
constexpr UINT IDC_DIAL_HINT = 1054;
constexpr UINT IDC_DIAL_LABEL = 1055;
constexpr UINT IDC_APN_LABEL = 1056;
constexpr UINT IDC_DNS_LABEL = 1057;
constexpr UINT IDC_ALT_DNS_LABEL = 1058;

// The phone program is told of a new port with this message (both parameters 0).
constexpr UINT WM_PORT_CHANGED = 3025;

inline constexpr const wchar_t* kPortSwitchKey = L"Software\\Quorvane\\Lanebraid";
inline constexpr const wchar_t* kPhoneProgramKey = L"Software\\Quorvane\\Kestrune GSM";
inline constexpr const wchar_t* kAppletVersion = L"1.1.3";
inline constexpr const wchar_t* kDestinationName = L"Tandrel Settings";
inline constexpr const wchar_t* kDestinationId = L"{39B01200-3E28-6B8B-2EA6-B6C817A08636}";
inline constexpr const wchar_t* kHiddenEntry = L"Don't remove";
inline constexpr const wchar_t* kDefaultMarker = L"* ";
inline constexpr const wchar_t* kDataModem = L"Tandrel Data";

} // namespace tandrel
