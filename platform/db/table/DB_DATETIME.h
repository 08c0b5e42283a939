// The database library's date-time value: six 16-bit fields, a 32-bit fraction, a 40-byte text
// and a flag.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>

struct DB_DATETIME {
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    int16_t hour = 0;
    int16_t minute = 0;
    int16_t second = 0;
    int32_t fraction = 0;
    char text[40] = {};
    uint8_t isSet = 0;

    // Zeroes every number, the text's first byte and the flag.
    void clear() {
        year = month = day = hour = minute = second = 0;
        fraction = 0;
        text[0] = '\0';
        isSet = 0;
    }
    // From seconds since 1970 (UTC); the text becomes "YYYY-MM-DD hh:mm:ss".
    void setFromEpoch(int64_t seconds) {
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        if (gmtime_r(&t, &tm) == nullptr) {
            clear();
            return;
        }
        year = static_cast<int16_t>(tm.tm_year + 1900);
        month = static_cast<int16_t>(tm.tm_mon + 1);
        day = static_cast<int16_t>(tm.tm_mday);
        hour = static_cast<int16_t>(tm.tm_hour);
        minute = static_cast<int16_t>(tm.tm_min);
        second = static_cast<int16_t>(tm.tm_sec);
        fraction = 0;
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
        isSet = 1;
    }
};
