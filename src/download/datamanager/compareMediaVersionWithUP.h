// nPatchDownload::compareMediaVersionWithUP: the order of media versions with their maintenance
// release, every numeric field taking part (compare kind 3: release, build, service pack,
// transaction, revision, CU number and CU transaction). It orders the maintenance releases the
// database knows per media version (IPatchDataManager::GetAllCUsInDB).
#pragma once

#include "platform/version/FullVersion.h"

namespace nPatchDownload {

struct compareMediaVersionWithUP {
    bool operator()(const FullVersion& a, const FullVersion& b) const {
        return a.Compare(b, FullVersion::eCompareAll) < 0;
    }
};

}  // namespace nPatchDownload
