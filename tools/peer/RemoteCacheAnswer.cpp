/*
 * Answers cache operation requests as a remote cache whose files lie under one root folder. Open
 * checks that folder, sets the instance home and records the root in the settings; Answer then
 * decodes a request and either passes it to AnswerSyncRequest or works out checksums and compares
 * them with the request's list. The instance home is shared state outside the object: Open sets it
 * and the destructor clears it, so the lives of two such objects should not overlap.
 */
#include "tools/peer/RemoteCacheAnswer.h"

#include <stdlib.h>

#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tools/peer/RemoteCacheSync.h"

namespace peer {
namespace {

using UpdatePatches::CacheOpReq;
using UpdatePatches::CacheSyncRsp;
using UpdatePatches::FilesForRel;

// The operation codes served: the central server's sync request and its baseline (checksum)
// request.
constexpr int kSyncCacheNew = 6;
constexpr int kGetCacheBaselineNew = 8;

// Fills only the two error fields; whatever the reply already carries, such as the job and
// operation code, stays.
void Refuse(CacheSyncRsp& reply, const std::string& text) {
    reply.SetInt(CacheSyncRsp::kErrorCode, 1);
    reply.SetString(CacheSyncRsp::kErrorStr, text);
}

}  // namespace

std::unique_ptr<RemoteCacheAnswer> RemoteCacheAnswer::Open(const std::filesystem::path& root,
                                                           const std::filesystem::path& home,
                                                           std::string& error) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(root, ec);
    // weakly_canonical accepts a path that does not exist, so it is the folder test that turns
    // down a missing root.
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        error = "the cache root " + root.string() + " is no folder";
        return nullptr;
    }
    std::unique_ptr<RemoteCacheAnswer> answer;
    if (home.empty()) {
        // mkdtemp writes the folder's final name over the six X characters, so it needs a writable
        // string that is read afterwards.
        std::string made = std::filesystem::temp_directory_path(ec) / "upd-peer-cache-XXXXXX";
        if (::mkdtemp(made.data()) == nullptr) {
            error = "cannot make a home for the remote cache's settings";
            return nullptr;
        }
        // `true` hands the new folder to the object: if a later step fails, returning null
        // destroys the object, which removes the folder. A home the caller named is passed with
        // `false` and stays on disk.
        answer.reset(new RemoteCacheAnswer(made, true, folder));
    } else {
        std::filesystem::create_directories(home, ec);
        // This test, not the error code of the creation, decides whether the home can be used.
        if (!std::filesystem::is_directory(home, ec)) {
            error = "cannot use " + home.string() + " as the remote cache's home";
            return nullptr;
        }
        answer.reset(new RemoteCacheAnswer(std::filesystem::absolute(home), false, folder));
    }
    // Comes before the setting is written, since setString is not told which home to use.
    platform::base::SetInstanceHome(answer->m_home);
    if (QDPlatformInfo::setString(platform::settings::kSoftwareCacheSection,
                                  platform::settings::kHomeValue, folder.string()) == 0) {
        error = "cannot record the cache root in the remote cache's settings";
        return nullptr;
    }
    // A remote cache knows the operating systems and the releases around its own one.
    SetOSTypesInfo();
    SetReleasesSupportedOnClient();
    return answer;
}

RemoteCacheAnswer::~RemoteCacheAnswer() {
    // The home is cleared first, so that it does not name a folder that is being removed.
    platform::base::SetInstanceHome({});
    std::error_code ec;
    if (m_ownsHome)
        std::filesystem::remove_all(m_home, ec);
}

void RemoteCacheAnswer::Answer(const std::string& requestXml, uint64_t jobId, CacheSyncRsp& reply,
                               std::string& summary) const {
    CacheOpReq request;
    if (XMLDecoder::unSerialize(requestXml, request) != 0) {
        Refuse(reply, "unreadable cache operation request");
        summary = "refused an unreadable cache operation request";
        return;
    }
    // A request without an operation code gets -1, which matches neither served code and ends in
    // the refusal below.
    const int opCode = static_cast<int>(request.GetIntOr(CacheOpReq::kOpCode, -1));
    // Starts as the caller's job number, which the request's own may replace. The reply gets it
    // before the operation is chosen, so a refused operation still names its job.
    uint64_t requestJob = jobId;
    request.GetUInt64(CacheOpReq::kJobId, requestJob);
    reply.SetUInt64(CacheSyncRsp::kJobId, requestJob);
    reply.SetInt(CacheSyncRsp::kOpCode, opCode);
    if (opCode == kSyncCacheNew) {
        AnswerSyncRequest(request, m_root, reply, summary);
        return;
    }
    if (opCode != kGetCacheBaselineNew) {
        Refuse(reply, "cache operation " + std::to_string(opCode) + " is not served here");
        summary = "refused cache operation " + std::to_string(opCode);
        return;
    }
    // What the cache holds, for the releases and feature releases the request names.
    QDUpdateCache cache(jobId, true);
    CacheOpReq held;
    cache.CalculateCheckSumForComplCacheFiles(request, held);
    // The checksum step reports failure through this field of its result, so it is tested before
    // the lists are read.
    if (held.isSet(CacheOpReq::kErrorStr)) {
        const std::string text = held.GetStringOr(CacheOpReq::kErrorStr);
        Refuse(reply, text);
        summary = "refused the checksum request: " + text;
        return;
    }
    std::vector<FilesForRel> expected;
    std::vector<FilesForRel> holding;
    request.GetObjectList(CacheOpReq::kFilesForRel, expected);
    held.GetObjectList(CacheOpReq::kFilesForRel, holding);
    reply.SetObjectList(CacheSyncRsp::kValidSides, holding);
    // The comparison rewrites the lists it is given: it works on copies.
    std::vector<FilesForRel> local = expected;
    std::vector<FilesForRel> remote = holding;
    std::vector<FilesForRel> send;
    std::vector<FilesForRel> remove;
    std::vector<FilesForRel> remoteOnly;
    // Files in `remoteOnly` count as deletions along with those in `remove`: 2 in one and 3 in the
    // other give 5 to delete.
    cache.CompareCacheFiles(&local, &remote, &send, &remove, false, &remoteOnly);
    const uint64_t toSend = cache.CountFilesForRelVec(&send);
    const uint64_t toDelete =
        cache.CountFilesForRelVec(&remove) + cache.CountFilesForRelVec(&remoteOnly);
    reply.SetInt(CacheSyncRsp::kErrorCode, 0);
    reply.SetInt(CacheSyncRsp::kFilesSent, static_cast<int64_t>(toSend));
    reply.SetInt(CacheSyncRsp::kFilesDeleted, static_cast<int64_t>(toDelete));
    // The first number counts release entries, not files, unlike the other two.
    summary = "answered the checksum request: " + std::to_string(holding.size()) + " release entr" +
              (holding.size() == 1 ? "y" : "ies") + " held, " + std::to_string(toSend) +
              " file(s) to receive, " + std::to_string(toDelete) + " to delete";
}

}  // namespace peer
