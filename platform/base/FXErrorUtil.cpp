/*
 * Both functions end in one CZuError constructor call; ErrnoError first builds the text, such as
 * "open log: No such file or directory" for ENOENT with context "open log".
 */
#include "platform/base/FXErrorUtil.h"

#include <cstring>

CZuError FXErrorUtil::ErrorHResult(long code, const std::string& text, const char* location) {
    return CZuError(code, text, location != nullptr ? location : "");
}

CZuError FXErrorUtil::ErrnoError(int err, const std::string& context, const char* location) {
    char buf[256];
    // The GNU strerror_r returns the text, possibly not in buf.
    const char* msg = strerror_r(err, buf, sizeof buf);
    std::string text = context.empty() ? std::string(msg) : context + ": " + msg;
    return ErrorHResult(err != 0 ? err : EIO, text, location);
}
