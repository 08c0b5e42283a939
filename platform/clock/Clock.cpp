/*
 * Keeps one process-wide factor and multiplies nominal waits by it. Sleeps and deadlines both go
 * through ScaledDuration, so they shrink or stretch alike. The factor is read when a wait is
 * computed, so a later change leaves waits already running as they are.
 */
#include "platform/clock/Clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace platform::clock {
namespace {

bool IsUsableScale(double scale) {
    return std::isfinite(scale) && scale > 0;
}

double ScaleFromEnvironment() {
    const char* env = std::getenv("UPD_TIME_SCALE");
    if (env == nullptr)
        return 1.0;
    char* end = nullptr;
    const double value = std::strtod(env, &end);
    // The whole value must be a number: an empty text, "0.5x", "0" and "inf" all give 1.0.
    return (end != env && *end == '\0' && IsUsableScale(value)) ? value : 1.0;
}

std::atomic<double>& Scale() {
    static std::atomic<double> scale{1.0};
    return scale;
}

}  // namespace

bool AdoptTimeScaleFromEnvironment() {
    const double scale = ScaleFromEnvironment();
    // An unset or unusable variable and a plain "1" look the same here, and the scale in effect is
    // left alone.
    if (scale == 1.0)
        return false;
    SetTimeScale(scale);
    return true;
}

void SetTimeScale(double scale) {
    if (IsUsableScale(scale))
        Scale().store(scale);
}

double GetTimeScale() {
    return Scale().load();
}

ClockDuration ScaledDuration(std::chrono::milliseconds nominal) {
    if (nominal.count() <= 0)
        return ClockDuration::zero();
    // Milliseconds to nanoseconds, then scaled: 120000 ms at 0.001 is 1.2e8 ns, or 120 ms.
    const double ns = static_cast<double>(nominal.count()) * 1e6 * GetTimeScale();
    // Far beyond any real wait; keeps the conversion defined.
    constexpr double kMaxNs = 1e18;
    return std::chrono::duration_cast<ClockDuration>(
        std::chrono::nanoseconds(std::llround(std::min(ns, kMaxNs))));
}

std::chrono::steady_clock::time_point ScaledDeadline(std::chrono::milliseconds nominal) {
    return std::chrono::steady_clock::now() + ScaledDuration(nominal);
}

void ScaledSleep(std::chrono::milliseconds nominal) {
    std::this_thread::sleep_for(ScaledDuration(nominal));
}

}  // namespace platform::clock

void ZUSLEEP_InTeRnAl(unsigned ms) {
    platform::clock::ScaledSleep(std::chrono::milliseconds(ms));
}
