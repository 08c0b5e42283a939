// The update server's names that leave the library: the one export macro of the library
// (platform/base/Export.h) under the name the server's headers use.
#pragma once

#include "platform/base/Export.h"

#define UPD_SERVER_EXPORT UPD_EXPORT
