// Process-wide registries that carry the results of one sync-up job from step to step, keyed by
// (job, client): the per-version delta file lists of Windows and of Unix clients, the per-side
// transfer lists of a remote cache and the cached baseline request of each update agent. Every
// value goes in as a copy and comes out as a copy, so nothing handed out changes or dies when the
// registry changes. Everything of a job is dropped by ClearCachedBaselineList. All operations are
// safe from any thread (one process-wide lock) and log through a logger of no log instance.
//
// The download reports of remote caches are kept separately (src/db/reports/DownloadReports.h).
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "platform/base/Export.h"
#include "src/shared/jobs/JobRegistryTypes.h"

namespace UpdatePatches {
class CacheOpReq;
}
class QdCriticalSection;

// The operating-system family ids under which SetDeltaList stores delta lists.
constexpr int kDeltaFamilyWindows = -2;
constexpr int kDeltaFamilyUnix = -3;

// The lock objects that the entries of a family's delta lists name by handle (fileNode::value
// holds the object's address as an integer). The registry shares their ownership: they live as
// long as the stored lists and every copy GetDeltaList handed out, and no longer.
using DeltaListLocks = std::vector<std::shared_ptr<QdCriticalSection>>;

// A copy of the client's delta list for the version: taken from the Unix registry when the OS id
// is a Unix id (IsUnix), else from the Windows one. Null (logged) when there is none. The copy
// keeps the lock objects stored with the lists alive for as long as it lives.
UPD_EXPORT std::shared_ptr<std::list<fileNode>> GetDeltaList(int clientId, FullVersion version,
                                                             int osId, long long jobId);
// Stores a copy of the lists for the key, replacing what it had: family -2 into the Windows
// registry, -3 into the Unix one; any other family (or null lists) stores nothing. Always true.
// The lock objects stored with the earlier lists are released (once no copy holds them); the
// overload stores `locks` with the new lists.
UPD_EXPORT bool SetDeltaList(int clientId, long long jobId, int family, DeltaFileListMap* lists);
UPD_EXPORT bool SetDeltaList(int clientId, long long jobId, int family, DeltaFileListMap* lists,
                             DeltaListLocks locks);

// Replaces `out` by a copy of the key's list for the side; false (out untouched) when none.
UPD_EXPORT bool GetTransferList(int clientId, long long jobId, nPatchDownload::RCSyncSide side,
                                std::list<fileNode>& out);
// Stores a copy of the whole transfer map for the key, replacing the earlier one. Always true.
UPD_EXPORT bool SetTransferList(int clientId, long long jobId, TransferFileListMap* lists);

// A copy of the update agent's cached baseline request; false when none is cached.
UPD_EXPORT bool GetCachedBaselineForUA(int clientId, UpdatePatches::CacheOpReq& out,
                                       long long jobId);
// Caches a copy of the request; false when one is cached already (which stays as it was).
UPD_EXPORT bool AppendCachedBaselineList(int clientId, UpdatePatches::CacheOpReq& request,
                                         long long jobId);
// Drops the key's cached baseline, if any. Always true.
UPD_EXPORT bool InvalidateCachedBaselineForUA(int clientId, long long jobId);
// Drops every cached baseline, transfer list and delta list of the job; other jobs' entries and
// the download reports stay. Always true.
UPD_EXPORT bool ClearCachedBaselineList(long long jobId);
