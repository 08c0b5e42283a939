// The download model chosen the way an operator chooses it (`upd-host settings set`, which stores
// "Use New Download" through the library), then decided anew by this process: the decision
// otherwise holds for the life of a process.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "src/db/lookups/DownloadModel.h"
#include "src/db/operator/OperatorSettings.h"

namespace testsupport {

inline void ChooseDownloadModel(platform::db::DBConnection& db, bool useNew) {
    std::string why;
    EXPECT_TRUE(upd::db::StoreDownloadModel(db, useNew ? "1" : "0", &why)) << why;
    upd::db::ForgetDownloadModelDecision();
}

}  // namespace testsupport
