// Numbers of the module's resources. Fixed: the registry scripts and the
// player's registration refer to them by number.
#pragma once

// Registry scripts (type "REGISTRY").
#define IDR_KESTREL_PLUGIN 101
#define IDR_KESTREL_PROPERTY_PAGE 107

// Strings.
#define IDS_PLUGIN_FRIENDLY_NAME 102
#define IDS_PLUGIN_DESCRIPTION 103
#define IDS_PAGE_TITLE 104
#define IDS_PAGE_HELP_FILE 105
#define IDS_PAGE_DOC_STRING 106
