/*
 * Divides by 1024 until the number drops below it or TiB is reached: 1536 becomes "1.5 KiB", and
 * 5000 TiB stays "5000.0 TiB".
 */
#include "platform/base/size/ByteSizeText.h"

#include <iomanip>
#include <sstream>

namespace platform::base {

std::string ByteSizeText(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    std::ostringstream out;
    out << std::fixed << std::setprecision(unit == 0 ? 0 : 1) << bytes << " " << units[unit];
    return out.str();
}

}  // namespace platform::base
