/*
 * Holds the numbers that link the templates in SimResources.cpp to the code that loads a dialog or
 * reads one of its controls, so both sides must use these names. The controls of the four larger
 * dialogs have a hundred each, from 1100 to 1400, which keeps their ids distinct. Menu commands
 * and icon ids come mostly from CPhonebookView instead.
 */
#pragma once

// Resource ids of the SIM manager: menus, dialogs, icons and their controls.

#include "platform/base/Types.h"

namespace cardvale {

// Used for both the menu and the title string, which are registered separately under this one
// number.
inline constexpr UINT IDR_MAINFRAME = 128;
inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDD_SELECT_CONTACTS = 133;
inline constexpr UINT IDD_ADD_CONTACT = 135;
inline constexpr UINT IDD_MODIFY_CONTACT = 137;
inline constexpr UINT IDD_CONNECTION = 140;
inline constexpr UINT IDD_NAME_SIZES = 143;

// About.
inline constexpr UINT IDC_VERSION = 1031;
inline constexpr UINT IDC_BUILD_LABEL = 1032;

// Connection dialog.
inline constexpr UINT IDC_CHOOSE_LABEL = 1100;
inline constexpr UINT IDC_PROMPT = 1101;
inline constexpr UINT IDC_PORTS = 1102;
inline constexpr UINT IDC_NOTE = 1103;
inline constexpr UINT IDC_BAUD_LABEL = 1104;
inline constexpr UINT IDC_SPEEDS = 1105;

// Entry dialog.
inline constexpr UINT IDC_MODIFY_LABEL = 1200;
inline constexpr UINT IDC_NAME_LABEL = 1201;
inline constexpr UINT IDC_NAME = 1202;
inline constexpr UINT IDC_NUMBER_LABEL = 1203;
inline constexpr UINT IDC_NUMBER = 1204;
// The ids of a radio pair are adjacent, as Windows' CheckRadioButton takes a first and a last id.
inline constexpr UINT IDC_RADIO_SIM = 1205;
inline constexpr UINT IDC_RADIO_PHONE = 1206;

// Sizes dialog.
inline constexpr UINT IDC_TRUST = 1300;
// The autodetect is expected to leave this choice checked, with its results in the number fields.
inline constexpr UINT IDC_USE_THESE = 1301;
inline constexpr UINT IDC_SIM_REPORTED = 1302;
inline constexpr UINT IDC_PHONE_REPORTED = 1303;
inline constexpr UINT IDC_SIM_LABEL = 1304;
inline constexpr UINT IDC_PHONE_LABEL = 1305;
inline constexpr UINT IDC_SIM_NAME_LABEL = 1306;
inline constexpr UINT IDC_SIM_NAME = 1307;
inline constexpr UINT IDC_SIM_NAME_UNIT = 1308;
inline constexpr UINT IDC_SIM_NUMBER_LABEL = 1309;
inline constexpr UINT IDC_SIM_NUMBER = 1310;
inline constexpr UINT IDC_SIM_NUMBER_UNIT = 1311;
inline constexpr UINT IDC_PHONE_NAME_LABEL = 1312;
inline constexpr UINT IDC_PHONE_NAME = 1313;
inline constexpr UINT IDC_PHONE_NAME_UNIT = 1314;
inline constexpr UINT IDC_PHONE_NUMBER_LABEL = 1315;
inline constexpr UINT IDC_PHONE_NUMBER = 1316;
inline constexpr UINT IDC_PHONE_NUMBER_UNIT = 1317;
inline constexpr UINT IDC_AUTODETECT = 1318;

// Select-contacts dialog: five rows of name, number and check box.
inline constexpr UINT IDC_ADD_TO_LABEL = 1400;
inline constexpr UINT IDC_SELECT_SIM = 1401;
inline constexpr UINT IDC_SELECT_PHONE = 1402;
// The three row bases are ten apart, so row 4 has 1414, 1424 and 1434. An eleventh row would give
// its name field 1420, the number field of row 0.
inline constexpr UINT IDC_ROW_NAME = 1410;   // + row
inline constexpr UINT IDC_ROW_NUMBER = 1420; // + row
inline constexpr UINT IDC_ROW_CHECK = 1430;  // + row
inline constexpr UINT IDC_PREVIOUS = 1440;
inline constexpr UINT IDC_NEXT = 1441;
inline constexpr UINT IDC_CHECK_ALL = 1442;
inline constexpr UINT IDC_CLEAR_ALL = 1443;
inline constexpr UINT IDC_REVERSE = 1444;

// Add-contact host: the form's control id.
inline constexpr UINT IDC_ADD_CONTACT_FORM = 134;

} // namespace cardvale
