// The DirectX Media Object declarations in the order mingw-w64 needs them:
// its dmort.h declares the Mo* helpers without C linkage, so they are
// wrapped here or they fail to link.
#pragma once

#include <windows.h>
#include <mediaobj.h>
#include <mediaerr.h>
#include <mmreg.h>
#include <uuids.h>

extern "C" {
#include <dmort.h>
}
