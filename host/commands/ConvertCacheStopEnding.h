// The lines a convert-cache run stopped by a signal ends with (StopEnding.h): what it finished,
// what it leaves for the next run and what that run does. The caller holds the report's place
// gate, so that the count it reads holds every OS folder whole at its place.
#pragma once

#include "host/console/stop/StopEnding.h"
#include "src/layout/convert/ConversionReport.h"

namespace host {

StopEnding ConvertCacheStopEnding(const upd::layout::convert::ConversionReport& report, int signal);

}  // namespace host
