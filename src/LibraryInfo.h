// Identity of the loaded update library, for hosts that log what they loaded.
#pragma once

extern "C" {
// Version text of this build of the library ("major.minor.patch").
const char* UpdatePatchesLibraryVersion();
}
