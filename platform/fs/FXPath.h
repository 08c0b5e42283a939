// Path tests.
#pragma once

class FXPath {
  public:
    // True when something exists at the path (a symbolic link counts when its target exists).
    static bool DoesPathExist(const char* path);
};
