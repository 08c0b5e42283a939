// The appliance files of one side: per list (a Windows or SQL server edition, or a Unix appliance
// operating system) the files to fetch and the files fetched.
#pragma once

#include <map>
#include <string>

#include "src/download/retrieval/tRetrievalEntry.h"

namespace nPatchDownload {

struct tQDApplainceFilesInfo {
    std::map<std::string, tRetrievalEntry> files;
};

// The appliance files of a retrieval: the 64-bit Windows side (3) and the 64-bit Linux side (16).
using tApplianceFilesMap = std::map<tRetrievalSide, tQDApplainceFilesInfo>;

}  // namespace nPatchDownload
