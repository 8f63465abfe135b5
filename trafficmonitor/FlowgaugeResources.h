#pragma once

// Resource ids of the data monitor.

// Task-bar icon images by receive speed band.
#define IDB_SPEED_ZERO 130
#define IDB_SPEED_8 131
#define IDB_SPEED_20 132
#define IDB_SPEED_40 134
#define IDB_SPEED_80 135
#define IDB_SPEED_MAX 136
// The 16 x 16 icon of the alarm notifications.
#define IDI_ALARM 133
// Check images of the graph's series rows.
#define IDB_UNCHECKED 139
#define IDB_CHECKED 140
// The close box, 11 x 12.
#define IDB_CLOSE 368
