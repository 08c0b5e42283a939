/*
 * Returns a string literal, so callers must not free it.
 */
#include "src/LibraryInfo.h"

extern "C" const char* UpdatePatchesLibraryVersion() {
    return "1.0.0";
}
