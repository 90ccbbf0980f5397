// The button tests' own bitmaps, in the test program's resources.
#pragma once

#define IDB_TEST_STATE0 901 /* 48 x 20 */
#define IDB_TEST_STATE1 902 /* 64 x 24 */
