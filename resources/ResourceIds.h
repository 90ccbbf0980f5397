// Numbers of the module's resources. Fixed: the registry scripts and the
// player's registration refer to them by number.
#pragma once

// Registry scripts (type "REGISTRY").
#define IDR_KESTREL_PLUGIN 101
#define IDR_KESTREL_PROPERTY_PAGE 107

// Strings.
#define IDS_PLUGIN_FRIENDLY_NAME 102  // also the caption of the UI's message box
#define IDS_PLUGIN_DESCRIPTION 103
#define IDS_PAGE_TITLE 104
#define IDS_PAGE_HELP_FILE 105
#define IDS_PAGE_DOC_STRING 106

// The property page's dialog template and the editor frame's menu.
#define IDD_PROPERTY_PAGE 108
#define IDR_FRAME_MENU 230

// The effect's editor.
#define IDB_EDITOR_BACKGROUND 128
#define IDB_SLIDER_HANDLE 129
#define IDB_WIDTH_TRACK 130
#define IDB_EQ_TRACK 131
#define IDB_BOOST_TRACK 132
#define IDB_WIDTH_DISPLAY 133
#define IDB_EQ_DISPLAY 134
#define IDB_BOOST_DISPLAY 135
#define IDB_MODE_DISPLAY 136
#define IDB_MODE_SWITCH 137

// The editor frame's title strip and its buttons.
#define IDB_FRAME_PRESET 204
#define IDB_FRAME_BYPASS_OFF 205
#define IDB_FRAME_BYPASS_ON 206
#define IDB_FRAME_CLOSE 207
#define IDB_STRIP_LEFT 208
#define IDB_STRIP_MIDDLE 209
#define IDB_STRIP_RIGHT 210

// The property page.
#define IDB_PAGE_BACKGROUND 237
#define IDB_PAGE_BYPASS_ON 238
#define IDB_PAGE_BYPASS_OFF 239
#define IDB_PAGE_MAKER_SIZE 241
#define IDB_PAGE_MAKER 242
#define IDB_PAGE_OPENGUI_SIZE 243
#define IDB_PAGE_OPENGUI 244
