// A point in time: 100-nanosecond units since the Unix epoch; 0 (the default) means "none".
#pragma once

#include <cstdint>

#include "platform/base/time/CTimeInterval.h"

class CTimeStamp {
  public:
    CTimeStamp() = default;
    explicit CTimeStamp(int64_t value) : m_value(value) {}

    // The current wall-clock time.
    static CTimeStamp Now();
    static CTimeStamp FromUnixTime(int64_t seconds) { return CTimeStamp(seconds * 10000000); }

    int64_t GetValue() const { return m_value; }
    int64_t AsUnixTime() const { return m_value / 10000000; }
    bool IsZero() const { return m_value == 0; }

    friend auto operator<=>(const CTimeStamp&, const CTimeStamp&) = default;
    friend CTimeInterval operator-(CTimeStamp a, CTimeStamp b) {
        return CTimeInterval(a.m_value - b.m_value);
    }
    friend CTimeStamp operator+(CTimeStamp a, CTimeInterval d) {
        return CTimeStamp(a.m_value + d.GetTicks());
    }

  private:
    int64_t m_value = 0;
};
