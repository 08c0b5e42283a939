// The one clock through which every sleep and time-out of the library goes. Tests set a time
// scale (for example 0.001, so that a 120 s wait takes 120 ms). A test program may take the scale
// from the environment's UPD_TIME_SCALE (AdoptTimeScaleFromEnvironment); nothing else reads it,
// so the waits of a program an operator starts keep their lengths whatever its environment holds.
// Wall-clock readings (FXTime, CTimeStamp) are not scaled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/base/Export.h"

// Sleeps for ms milliseconds, scaled by the time scale.
void ZUSLEEP_InTeRnAl(unsigned ms);

namespace platform::clock {

using ClockDuration = std::chrono::steady_clock::duration;

// Sets the time scale; values that are not positive and finite are ignored (1 stays in effect).
void SetTimeScale(double scale);
// For test programs only: sets the scale that the environment's UPD_TIME_SCALE names (a positive
// number); true when it named one. The library never calls it.
UPD_EXPORT bool AdoptTimeScaleFromEnvironment();
double GetTimeScale();
// The real length of a wait of the given nominal length (at least 0).
ClockDuration ScaledDuration(std::chrono::milliseconds nominal);
// The steady-clock time at which a time-out of the given nominal length, starting now, ends.
std::chrono::steady_clock::time_point ScaledDeadline(std::chrono::milliseconds nominal);
// Sleeps for the scaled length of the nominal duration.
void ScaledSleep(std::chrono::milliseconds nominal);

// Waits on the condition variable until pred holds or the scaled time-out ends; returns pred().
// The lock must be held by the caller, as for std::condition_variable::wait_for.
template <typename CondVar, typename Lock, typename Pred>
bool WaitUntil(CondVar& cv, Lock& lock, std::chrono::milliseconds ms, Pred pred) {
    return cv.wait_until(lock, ScaledDeadline(ms), std::move(pred));
}
template <typename CondVar, typename Lock, typename Pred>
bool WaitUntil(CondVar& cv, Lock& lock, long long ms, Pred pred) {
    return WaitUntil(cv, lock, std::chrono::milliseconds(ms), std::move(pred));
}

// Sets a time scale for as long as it lives and restores the previous one afterwards.
class ScopedTimeScale {
  public:
    explicit ScopedTimeScale(double scale) : m_previous(GetTimeScale()) { SetTimeScale(scale); }
    ~ScopedTimeScale() { SetTimeScale(m_previous); }
    ScopedTimeScale(const ScopedTimeScale&) = delete;
    ScopedTimeScale& operator=(const ScopedTimeScale&) = delete;

  private:
    double m_previous;
};

}  // namespace platform::clock
