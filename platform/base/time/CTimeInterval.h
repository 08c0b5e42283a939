// A signed length of time counted in 100-nanosecond units.
#pragma once

#include <chrono>
#include <cstdint>

// Holds a bare tick count; the factories multiply into ticks and the accessors divide back, so
// whatever is finer than the unit asked for is lost. The constructor is explicit, so that a plain
// number is not silently taken as ticks.
class CTimeInterval {
  public:
    CTimeInterval() = default;
    explicit CTimeInterval(int64_t ticks) : m_ticks(ticks) {}

    // 1 ms is 10000 ticks, so 1500 ms is stored as 15000000; the product must fit int64_t.
    static CTimeInterval FromMilliseconds(int64_t ms) { return CTimeInterval(ms * 10000); }
    static CTimeInterval FromSeconds(int64_t s) { return CTimeInterval(s * 10000000); }
    // Whole milliseconds, truncated toward zero.
    int64_t AsMilliseconds() const { return m_ticks / 10000; }
    int64_t AsSeconds() const { return m_ticks / 10000000; }
    int64_t GetTicks() const { return m_ticks; }
    std::chrono::milliseconds AsDuration() const {
        return std::chrono::milliseconds(AsMilliseconds());
    }

    friend auto operator<=>(const CTimeInterval&, const CTimeInterval&) = default;
    friend CTimeInterval operator+(CTimeInterval a, CTimeInterval b) {
        return CTimeInterval(a.m_ticks + b.m_ticks);
    }
    friend CTimeInterval operator-(CTimeInterval a, CTimeInterval b) {
        return CTimeInterval(a.m_ticks - b.m_ticks);
    }

  private:
    int64_t m_ticks = 0;
};
