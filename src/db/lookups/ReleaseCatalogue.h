// The reader of the release catalogue that SetReleasesSupported (src/shared/ReleaseTable) fills
// the release table from: a SimAllVeltraneRel statement without a transaction, isolation type 4,
// ordered "id DESC" (newest release first), fetched with getNextRow. Installed as the release
// table's row source when the library is loaded.
#pragma once

#include <memory>

#include "src/shared/catalog/ReleaseRowSource.h"

// A fresh read of the catalogue; null only when it cannot be allocated.
std::unique_ptr<IReleaseRowSource> MakeReleaseRowSource();
