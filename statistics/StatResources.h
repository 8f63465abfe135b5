#pragma once

// Resource and command ids of the statistics program.

#include "platform/base/Types.h"

constexpr UINT IDR_STAT_MAINFRAME = 128;
constexpr UINT ID_APP_ABOUT_STAT = 0xE140; // the framework's about command
constexpr UINT ID_APP_EXIT_STAT = 0xE141;  // the framework's exit command
constexpr UINT ID_STAT_HELP = 57670;
constexpr UINT ID_VIEW_OVERVIEW = 777;
constexpr UINT ID_VIEW_TRAFFIC = 779;
constexpr UINT ID_VIEW_COSTS = 781;
constexpr UINT ID_VIEW_OPTIONS = 780;
constexpr UINT ID_STAT_PLACEHOLDER = 32771;
constexpr UINT IDD_STAT_ABOUT = 100;
constexpr UINT IDC_STAT_VERSION = 1031;
constexpr UINT IDC_STAT_BUILD = 1032;
