// Identity of the loaded update library, for hosts that log what they loaded.
#pragma once

#include "platform/base/Export.h"

extern "C" {
// Version text of this build of the library ("major.minor.patch").
UPD_EXPORT const char* UpdatePatchesLibraryVersion();
}
