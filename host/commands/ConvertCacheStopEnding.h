// The lines a convert-cache run stopped by a signal ends with (StopEnding.h): what it finished,
// what it leaves for the next run and what that run does.
#pragma once

#include "host/console/stop/StopEnding.h"
#include "src/layout/convert/ConversionReport.h"

namespace host {

StopEnding ConvertCacheStopEnding(const upd::layout::convert::ConversionReport& report, int signal);

}  // namespace host
