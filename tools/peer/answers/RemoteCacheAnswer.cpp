#include "tools/peer/answers/RemoteCacheAnswer.h"

#include <stdlib.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/base/PrintableText.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/net/QdsSessionLimits.h"
#include "platform/net/tls/QdsPeerName.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tools/peer/answers/RemoteCacheSync.h"

namespace peer {
namespace {

using UpdatePatches::CacheOpReq;
using UpdatePatches::CacheSyncRsp;
using UpdatePatches::FilesForRel;

// The operation codes served: the central server's sync request and its baseline (checksum)
// request.
constexpr int kSyncCacheNew = 6;
constexpr int kGetCacheBaselineNew = 8;

// Whether some entry of the lists names files (a request that describes the central cache file
// by file).
bool ListsFiles(const std::vector<FilesForRel>& lists) {
    for (const FilesForRel& release : lists) {
        std::vector<UpdatePatches::FilesForOS> oses;
        release.GetObjectList(FilesForRel::kFilesForOS, oses);
        for (const auto& os : oses) {
            for (int list :
                 {UpdatePatches::FilesForOS::kSPFiles, UpdatePatches::FilesForOS::kLooseUpdateFiles,
                  UpdatePatches::FilesForOS::kInstallerFiles,
                  UpdatePatches::FilesForOS::kMediaFiles}) {
                const auto* files = os.GetObjectList(list);
                if (files != nullptr && !files->empty())
                    return true;
            }
        }
    }
    return false;
}

// Keeps each release entry of the request once: a request that lists one release (or feature
// release) a few times is walked once. A request listing more entries than one may
// (kMaxReleaseEntries, repeated ones counted: the work of a request, a checksum walk per entry,
// grows with the list), and entries for one release and folder that differ, are refused with the
// reason. How many files the lists may name is bounded when the request is decoded
// (kQdsMaxListItems).
bool KeepDistinctEntries(CacheOpReq& request, std::string& why) {
    const auto* listed = request.GetObjectList(CacheOpReq::kFilesForRel);
    if (listed == nullptr)
        return true;
    if (listed->size() > kMaxReleaseEntries) {
        why = "the request lists " + std::to_string(listed->size()) +
              " release entries, more than the " + std::to_string(kMaxReleaseEntries) +
              " one request may list";
        return false;
    }
    std::map<std::pair<int64_t, std::string>, std::size_t> seen;
    std::vector<CNMessageBase> distinct;
    for (const CNMessageBase& entry : *listed) {
        const std::pair<int64_t, std::string> key{entry.GetIntOr(FilesForRel::kRelId, 0),
                                                  entry.GetStringOr(FilesForRel::kSPFolderName)};
        const auto [at, fresh] = seen.emplace(key, distinct.size());
        if (fresh) {
            distinct.push_back(entry);
        } else if (!(distinct[at->second] == entry)) {
            why = "the request lists release " + std::to_string(key.first) +
                  (key.second.empty() ? "" : " " + key.second) + " twice, differently";
            return false;
        }
    }
    if (distinct.size() < listed->size())
        request.SetObjectList(CacheOpReq::kFilesForRel, distinct);
    return true;
}

void Refuse(CacheSyncRsp& reply, const std::string& text) {
    reply.SetInt(CacheSyncRsp::kErrorCode, 1);
    reply.SetString(CacheSyncRsp::kErrorStr, text);
}

}  // namespace

std::unique_ptr<RemoteCacheAnswer> RemoteCacheAnswer::Open(const std::filesystem::path& root,
                                                           const std::filesystem::path& home,
                                                           const std::string& central,
                                                           std::string& error) {
    if (!platform::net::IsValidQdsPeerName(central)) {
        error = "'" + platform::base::PrintableText(central) +
                "' is not a valid name for the central server";
        return nullptr;
    }
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(root, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        error = "the cache root " + root.string() + " is no folder";
        return nullptr;
    }
    std::unique_ptr<RemoteCacheAnswer> answer;
    if (home.empty()) {
        std::string made = std::filesystem::temp_directory_path(ec) / "upd-peer-cache-XXXXXX";
        if (::mkdtemp(made.data()) == nullptr) {
            error = "cannot make a home for the remote cache's settings";
            return nullptr;
        }
        answer.reset(new RemoteCacheAnswer(made, true, folder, central));
    } else {
        std::filesystem::create_directories(home, ec);
        if (!std::filesystem::is_directory(home, ec)) {
            error = "cannot use " + home.string() + " as the remote cache's home";
            return nullptr;
        }
        answer.reset(
            new RemoteCacheAnswer(std::filesystem::absolute(home), false, folder, central));
    }
    platform::base::SetInstanceHome(answer->m_home);
    if (QDPlatformInfo::setString(platform::settings::kSoftwareCacheSection,
                                  platform::settings::kHomeValue, folder.string()) == 0) {
        error = "cannot record the cache root in the remote cache's settings";
        return nullptr;
    }
    // A remote cache knows the operating systems and the releases around its own one.
    SetOSTypesInfo();
    SetUpdateTypesInfo();
    SetReleasesSupportedOnClient();
    return answer;
}

bool RemoteCacheAnswer::TakesOrdersFrom(const std::string& clientName) const {
    return platform::net::SameQdsPeerName(clientName, m_central);
}

std::string RemoteCacheAnswer::RefusalFor(const std::string& clientName) const {
    return "this remote cache takes cache requests only from the central server '" + m_central +
           "', not from '" + platform::base::PrintableText(clientName) + "'";
}

RemoteCacheAnswer::~RemoteCacheAnswer() {
    platform::base::SetInstanceHome({});
    std::error_code ec;
    if (m_ownsHome)
        std::filesystem::remove_all(m_home, ec);
}

void RemoteCacheAnswer::Answer(const std::string& requestXml, uint64_t jobId, CacheSyncRsp& reply,
                               std::string& summary) const {
    CacheOpReq request;
    XMLLimits limits;  // what a request from the network may list, as the session layer holds it
    limits.maxListItems = platform::net::kQdsMaxListItems;
    if (XMLDecoder::unSerialize(requestXml, request, limits) != 0) {
        Refuse(reply, "unreadable cache operation request");
        summary = "refused an unreadable cache operation request";
        return;
    }
    const int opCode = static_cast<int>(request.GetIntOr(CacheOpReq::kOpCode, -1));
    uint64_t requestJob = jobId;
    request.GetUInt64(CacheOpReq::kJobId, requestJob);
    reply.SetUInt64(CacheSyncRsp::kJobId, requestJob);
    reply.SetInt(CacheSyncRsp::kOpCode, opCode);
    std::string why;
    // One operation at a time on this cache: the central server sends the sides of a sync side by
    // side, and a file two of them share (or a count made while another copies) must be seen once
    // as it is, not by both half way.
    const std::lock_guard<std::mutex> working(m_working);
    if (!KeepDistinctEntries(request, why)) {
        Refuse(reply, "Refused: " + why);
        summary = "refused cache operation " + std::to_string(opCode) + ": " + why;
        return;
    }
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
    cache.CompareCacheFiles(&local, &remote, &send, &remove, false, &remoteOnly);
    uint64_t toSend = cache.CountFilesForRelVec(&send);
    uint64_t toDelete = cache.CountFilesForRelVec(&remove) + cache.CountFilesForRelVec(&remoteOnly);
    // The central server's own request lists what the cache ought to hold by release and OS, not
    // file by file: the counts are then those of a sync from the central cache it names, when
    // that is a folder readable here.
    if (!ListsFiles(expected))
        CountSyncRequest(request, m_root, toSend, toDelete);
    reply.SetInt(CacheSyncRsp::kErrorCode, 0);
    reply.SetInt(CacheSyncRsp::kFilesSent, static_cast<int64_t>(toSend));
    reply.SetInt(CacheSyncRsp::kFilesDeleted, static_cast<int64_t>(toDelete));
    summary = "answered the checksum request: " + std::to_string(holding.size()) + " release entr" +
              (holding.size() == 1 ? "y" : "ies") + " held, " + std::to_string(toSend) +
              " file(s) to receive, " + std::to_string(toDelete) + " to delete";
}

}  // namespace peer
