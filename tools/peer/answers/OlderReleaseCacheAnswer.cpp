/*
 * Decodes a legacy remote cache request, runs its operation on the cache folder through
 * QDUpdateCache, and encodes status, message and listing as the reply. One listing runs through
 * the whole path: it is filled from the request, checked for names that are not plain folder
 * names, changed by the operation and then written out by EncodeReply. A refused request takes the
 * same way out with status 1, so the caller still has bytes to send.
 */
#include "tools/peer/answers/OlderReleaseCacheAnswer.h"

#include <string>
#include <vector>

#include "platform/base/ReleaseLayout.h"
#include "platform/xdr/QDSPRecords.h"
#include "platform/xdr/qdsDatabuf_v2.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "tools/peer/answers/RemoteCacheAnswer.h"

using platform::base::IsOlderRelease;

namespace peer {
namespace {

constexpr int kOpGetCacheInfo = 0;
constexpr int kOpDeleteUpdates = 2;
constexpr int kOpGetINIInfo = 3;
constexpr int kOpCheckSPIntegrity = 4;
constexpr int kSharedUnixOSId = 5;

// Update names of a request become folder names below the cache: each must be one folder name,
// never a way out of the cache.
bool IsFolderName(const std::string& name) {
    // The length 3 is needed to get the NUL character into the set; without it the string would
    // end before the NUL.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// One bad name in either update list of any release and OS rejects the whole listing.
bool NamesStayInCache(const UpdatesAtCache& listing) {
    for (const UpdatesForVersion& release : listing.m_updatesForVersion) {
        for (const UpdatesForOS& entry : release.m_updatesForOS) {
            for (const auto* names : {&entry.m_spUpdates, &entry.m_additionalUpdates}) {
                for (const std::string& name : *names) {
                    if (!IsFolderName(name))
                        return false;
                }
            }
        }
    }
    return true;
}

bool Lower(const _SPVersion& a, const _SPVersion& b) {
    return a.getMajorNum() != b.getMajorNum() ? a.getMajorNum() < b.getMajorNum()
                                              : a.getMinorNum() < b.getMinorNum();
}

// The highest service pack of each needed OS, complete when its folder holds updates; the shared
// Unix folder's entry carries the highest complete one of the Unix OSes.
void CheckServicePacks(QDUpdateCache& cache, const CacheProp& prop, UpdatesAtCache& listing) {
    for (UpdatesForVersion& release : listing.m_updatesForVersion) {
        if (release.m_releaseId < 1 || !IsOlderRelease(release.m_releaseId))
            continue;
        // The shared entry is a result here, so whatever the request put into it is reset before
        // the loop raises it.
        UpdatesForOS& shared = release.m_updatesForOS[kSharedUnixOSId];
        shared.m_osId = kSharedUnixOSId;
        shared.m_spVersion = _SPVersion();
        shared.m_spValid = false;
        for (int32_t osId : release.m_needOSIds) {
            // The id comes from the request and is used as an index below, so it must be in range.
            // The shared id is skipped because its entry is worked out from the others.
            if (osId < 1 || osId >= kOSTypeCount || osId == kSharedUnixOSId)
                continue;
            UpdatesForOS& entry = release.m_updatesForOS[osId];
            _SPVersion sp;
            std::vector<std::string> updates;
            cache.GetOSUpdatesAtCache(release.m_releaseId, osId, 0, prop, sp, &updates);
            entry.m_osId = osId;
            // A major number of 0 stands for no service pack found. A version whose folder holds
            // no updates is still reported, but not as valid.
            entry.m_spVersion = sp.getMajorNum() > 0 ? sp : _SPVersion();
            entry.m_spValid = sp.getMajorNum() > 0 && !updates.empty();
            // The request's own lists are dropped, so the reply carries just the version and its
            // validity for this OS.
            entry.m_spUpdates.clear();
            entry.m_additionalUpdates.clear();
            entry.m_iniInfo.clear();
            // Only complete service packs raise the shared entry: with 10.1 and 10.5 complete and
            // 10.6 without updates, it ends at 10.5.
            if (IsUnix(osId) && entry.m_spValid && Lower(shared.m_spVersion, sp)) {
                shared.m_spVersion = sp;
                shared.m_spValid = true;
            }
        }
    }
}

// The reply record's bytes: the status, the message and the listing.
bool EncodeReply(QDUpdateCache& cache, UpdatesAtCache& listing, int32_t status, std::string message,
                 std::string& replyBytes) {
    qdsDatabuf_v2 out;
    if (!out.Allocate(sizeof(QDSP_RemoteCacheRsp)))
        return false;
    auto* reply = out.Record<QDSP_RemoteCacheRsp>();
    reply->status = status;
    // The record borrows the string's buffer. The pointer is taken back below, before the record's
    // owner goes out of scope.
    reply->message = message.data();
    bool encoded = cache.CacheStruct_Message(&listing, &reply->cache);
    std::vector<std::uint8_t> encodedBytes;
    encoded = encoded && out.EncodeRecord(QDSP_MSG_REMOTE_CACHE_RSP, encodedBytes) == 0;
    // The converted listing is freed before the result is tested, so a failed conversion or
    // encoding releases it as well.
    cache.FreeCacheMessage(&reply->cache);
    reply->message = nullptr;
    if (!encoded)
        return false;
    replyBytes.assign(encodedBytes.begin(), encodedBytes.end());
    return true;
}

}  // namespace

bool AnswerOlderReleaseRequest(const RemoteCacheAnswer& cacheAnswer, const std::string& payload,
                               uint64_t jobId, std::string& replyBytes, std::string& summary) {
    qdsDatabuf_v2 in;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(payload.data());
    const bool decoded = in.DecodeRecord(QDSP_MSG_REMOTE_CACHE_REQ, bytes, payload.size()) == 0;
    // The request record lives inside `in`, which therefore has to stay in scope as long as the
    // request is used.
    auto* request = decoded ? in.Record<QDSP_RemoteCacheReq>() : nullptr;

    QDUpdateCache cache(jobId, false);
    UpdatesAtCache listing;
    cache.InitCacheInfo(&listing);
    CacheProp prop;
    prop.m_cachePath = cacheAnswer.Root().string();
    std::string message;
    int32_t status = 0;
    const int op = request != nullptr ? static_cast<int>(request->opCode) : -1;
    // The order of these branches matters: the listing is read before its names are checked, and
    // the names are checked before an operation uses them. A contents request skips the reading
    // and starts from the blank listing.
    if (request == nullptr) {
        status = 1;
        message = "unreadable remote cache request";
    } else if (op != kOpGetCacheInfo && !cache.Message_CacheStruct(&request->cache, &listing)) {
        status = 1;
        message = "the request's cache listing is unreadable";
    } else if (!NamesStayInCache(listing)) {
        status = 1;
        message = "the request names an update that is not a folder name";
        // Starting the listing afresh keeps the rejected names out of the reply.
        cache.InitCacheInfo(&listing);
    } else if (op == kOpGetCacheInfo) {
        cache.GetAllUpadtesFromCache(prop, &listing, false);
        message = "cache contents listed";
    } else if (op == kOpDeleteUpdates) {
        if (cache.DeleteCache(prop, &listing)) {
            message = "listed updates deleted";
        } else {
            status = 1;
            message = "the listed updates could not be deleted";
        }
        // The reply to a delete carries no listing, whether the delete succeeded or not.
        cache.InitCacheInfo(&listing);
    } else if (op == kOpGetINIInfo) {
        cache.GetINIInfo(&listing, prop.m_cachePath);
        message = "INI records listed";
    } else if (op == kOpCheckSPIntegrity) {
        CheckServicePacks(cache, prop, listing);
        message = "service packs checked";
    } else {
        status = 1;
        message = "operation " + std::to_string(op) + " is not served";
    }
    summary = "operation " + std::to_string(op) + ": " + message;
    return EncodeReply(cache, listing, status, message, replyBytes);
}

bool RefuseOlderReleaseRequest(const std::string& reason, std::string& replyBytes,
                               std::string& summary) {
    // The cache object is needed only for its conversion methods; the blank listing gives
    // EncodeReply something to convert.
    QDUpdateCache cache(0, false);
    UpdatesAtCache listing;
    cache.InitCacheInfo(&listing);
    summary = "refused a remote cache request: " + reason;
    return EncodeReply(cache, listing, 1, reason, replyBytes);
}

}  // namespace peer
