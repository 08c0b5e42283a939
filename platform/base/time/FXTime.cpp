/*
 * Both readings come from system_clock, so they follow changes of the system time and may go
 * backwards; neither suits measuring a wait.
 */
#include "platform/base/time/FXTime.h"

#include <chrono>

#include "platform/base/time/CTimeStamp.h"

int64_t FXTime::GetUnixTime() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

CTimeStamp CTimeStamp::Now() {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return CTimeStamp(ns / 100);
}
