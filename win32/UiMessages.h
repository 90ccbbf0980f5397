/* The settings UI's private window messages, command identifiers and child
   identifiers: the one place both the UI and the plug-in object (which
   sets the frame's Preset text) take them from. Plain macros, because the
   resource compiler reads this header too (the menu uses the commands). */
#pragma once

#include <windows.h>

/* The skinned button's messages. wParam of the bitmap messages: a bitmap
   resource number in the low word; of BTN_SETCOMMAND: the command; lParam
   of BTN_SETTEXT: a zero-terminated text. Each returns 0. */
#define BTN_SETBITMAP0 (WM_USER + 1)
#define BTN_SETBITMAP1 (WM_USER + 2)
#define BTN_SETSTATE0 (WM_USER + 3)
#define BTN_SETSTATE1 (WM_USER + 4)
#define BTN_SETCOMMAND (WM_USER + 5)
#define BTN_SETTEXT (WM_USER + 6)

/* Commands, as the low word of WM_COMMAND's wParam. Below 100: a preset
   chosen from the frame's presets popup, by its index in the preset table. */
#define ID_BYPASS 0x8000
#define ID_PRESETS 0x8001
#define ID_CLOSE 0x8002
#define ID_MAKER 0x8004
#define ID_OPENGUI 0x8005

/* Child identifiers of the skinned buttons. */
#define IDC_FRAME_BYPASS 203
#define IDC_FRAME_CLOSE 204
#define IDC_PAGE_BYPASS 205
#define IDC_FRAME_PRESET 206
#define IDC_PAGE_OPENGUI 207
#define IDC_PAGE_MAKER 209
