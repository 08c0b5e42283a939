// Keys and entries of the per-job registries (JobRegistries.h): the (job, client) key, one entry
// of a delta or transfer file list, one side of a remote-cache transfer, and the maps of lists
// that the update cache builds when it compares caches.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "platform/version/FullVersion.h"

// The key of every per-job registry. Ordered by client id, then job id, so that the entries of
// one client lie together (job 100 of client 2 comes before job 1 of client 3).
struct JobClientStruct {
    JobClientStruct() = default;
    JobClientStruct(int64_t job, int32_t client) : jobId(job), clientId(client) {}

    bool operator<(const JobClientStruct& other) const {
        if (clientId != other.clientId)
            return clientId < other.clientId;
        return jobId < other.jobId;
    }
    bool operator==(const JobClientStruct& other) const = default;

    int64_t jobId = 0;
    int32_t clientId = 0;
};

// One entry of a delta or transfer file list. The kind and value mean what the update cache
// that builds the lists gives them; two entries are equal when they name the same file.
struct fileNode {
    fileNode() = default;
    fileNode(int32_t nodeType, std::string name, int64_t nodeValue)
        : type(nodeType), fileName(std::move(name)), value(nodeValue) {}

    bool operator==(const fileNode& other) const { return fileName == other.fileName; }

    int32_t type = 0;
    std::string fileName;
    int64_t value = 0;
};

// Orders versions by service pack, transaction id and revision (compare kind 1).
struct compareFullVersion {
    bool operator()(const FullVersion& a, const FullVersion& b) const {
        return a.Compare(b, FullVersion::eCompareSPTransaction) < 0;
    }
};

namespace nPatchDownload {

// One side of a remote-cache transfer. Ordered by the whole version (compare kind 3), then
// operating-system id, then name.
struct RCSyncSide {
    bool operator<(const RCSyncSide& other) const {
        const int byVersion = version.Compare(other.version, FullVersion::eCompareAll);
        if (byVersion != 0)
            return byVersion < 0;
        if (osId != other.osId)
            return osId < other.osId;
        return name < other.name;
    }

    std::string name;
    FullVersion version;
    int32_t osId = 0;
};

}  // namespace nPatchDownload

// The delta file lists of one client, per version; the transfer lists of one remote cache, per
// side.
using DeltaFileListMap = std::map<FullVersion, std::list<fileNode>, compareFullVersion>;
using TransferFileListMap = std::map<nPatchDownload::RCSyncSide, std::list<fileNode>>;
