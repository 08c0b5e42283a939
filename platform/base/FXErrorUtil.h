// Building error values that carry the code location where they were made.
#pragma once

#include <string>

#include "platform/base/CZuError.h"

#define FX_LOCATION_STR2(x) #x
#define FX_LOCATION_STR(x) FX_LOCATION_STR2(x)
// "file:line" of the place where the macro is used.
#define FX_LOCATION (__FILE__ ":" FX_LOCATION_STR(__LINE__))

class FXErrorUtil {
  public:
    // An error value with the code, text and location given (a null location is kept empty).
    static CZuError ErrorHResult(long code, const std::string& text, const char* location);
    // The error value of an operating-system error number, its text from strerror.
    static CZuError ErrnoError(int err, const std::string& context, const char* location);
};
