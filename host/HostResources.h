#pragma once

// Resource ids of the host program.

#include "platform/base/Types.h"

// The frame's title and document string; also the icon group.
constexpr UINT IDR_MAINFRAME = 102;
constexpr UINT IDS_HELP = 65000;
constexpr UINT IDS_VIEW = 65001;
constexpr UINT IDS_ABOUT = 65002;

// Commands of the frame's menu.
constexpr UINT ID_APP_ABOUT = 0xE140;
constexpr UINT ID_APP_HELP = 32771;
constexpr UINT ID_APP_OPTIONS = 32770;
