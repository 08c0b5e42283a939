// The outcome of one step inside the session layer: a code (0 = success, else one of the
// QDS_E_... codes of QdsErrorCodes.h), a reason for the log, and whether a deadline ran out.
// The public session class turns it into a CZuError; nothing here is ever thrown.
#pragma once

#include <string>
#include <utility>

namespace platform::net {

struct QdsStatus {
    long code = 0;
    std::string text;
    bool timedOut = false;

    bool IsSuccess() const { return code == 0; }
    bool IsError() const { return code != 0; }

    static QdsStatus Success() { return {}; }
    static QdsStatus Error(long errorCode, std::string reason) {
        return QdsStatus{errorCode, std::move(reason), false};
    }
};

}  // namespace platform::net
