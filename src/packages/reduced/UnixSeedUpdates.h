// The seed folder of update files for Unix installs: per Unix OS folder of an update cache and per
// binary set it serves, the reduced update files of the base packages, copied under
// <seed>/<binary set>/Updates/<OS folder>/.
#pragma once

#include <string>

#include "platform/base/Export.h"

// Rebuilds the seed folder from the cache root (osId 0: every OS folder of the root). Returns ""
// on success, else "INFO:" and the reason. The seed folder is emptied first; a run that stops on
// a failure leaves what was copied before it.
UPD_EXPORT std::string ComputeUnixSeedUpdates(std::string cacheRoot, std::string seedFolder,
                                              int osId);
