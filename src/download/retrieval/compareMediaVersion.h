// The order of every map keyed by a media version in the software retrieval: newest first. Two
// versions that compare equal under compare kind 1 (release, build, service pack, its transaction
// and revision) are one key.
#pragma once

#include "platform/version/FullVersion.h"

namespace nPatchDownload {

struct compareMediaVersion {
    bool operator()(const FullVersion& a, const FullVersion& b) const {
        return a.Compare(b, FullVersion::eCompareSPTransaction) > 0;
    }
};

}  // namespace nPatchDownload
