// Folder creation.
#pragma once

#include "platform/base/CZuError.h"

class FXFolder {
  public:
    // Creates the folder with every missing parent; an existing folder is success.
    static CZuError CreateFoldersIteratively(const char* path);
};
