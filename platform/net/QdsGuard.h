// Keeps exceptions from leaving the session layer: an operation that runs out of memory (or of
// another resource that throws) returns an error instead.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "platform/base/CZuError.h"
#include "platform/base/FXErrorUtil.h"
#include "platform/net/frame/QdsErrorCodes.h"

namespace platform::net {

template <typename Operation>
CZuError QdsGuard(const char* location, Operation&& operation) {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return FXErrorUtil::ErrorHResult(QDS_E_RESOURCES, "out of memory", location);
    } catch (const std::exception& e) {
        return FXErrorUtil::ErrorHResult(QDS_E_RESOURCES, e.what(), location);
    }
}

}  // namespace platform::net
