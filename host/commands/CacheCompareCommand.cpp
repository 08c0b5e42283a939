// upd-host cache-compare NAME: asks the remote software cache of client NAME, over a mutual-TLS
// session, which files it holds with their checksums (the baseline request), compares that with
// what the central cache says it must hold, and prints what the remote cache would receive and
// what it would delete, after one line per release and service pack of the central cache it
// compared (in the form agent baseline and agent sync name their scope). Read-only: no file and no
// row changes.
//
// The central side describes itself with the same checksum walk that the remote cache runs, for
// every release after 14 and every feature-release folder of the newest release; the request
// carries that list, so the remote cache can count the same comparison itself.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/console/PeerAddress.h"
#include "host/home/CacheFileRows.h"
#include "platform/base/PrintableText.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/agents/cacherequest/SyncupScope.h"
#include "src/cache/QDUpdateCache.h"
#include "src/db/lookups/RemoteCacheTarget.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"

using platform::base::IsOlderRelease;

namespace host {
namespace {

namespace fs = std::filesystem;
using UpdatePatches::CacheOpReq;
using UpdatePatches::CacheSyncRsp;
using UpdatePatches::FilesForRel;
using UpdatePatches::RemClientInfo;

// The operation code of the baseline request ("GetCacheBaselineNew").
constexpr int kGetCacheBaselineNew = 8;

// The feature-release folders of a release's media folder, by name.
std::vector<std::string> FeatureReleaseFolders(const fs::path& releaseFolder) {
    static const std::regex pattern("^SP[0-9]+_[0-9]+_R[0-9]+$");
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(releaseFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_symlink(ec) && entry.is_directory(ec) && std::regex_match(name, pattern))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A request entry of the release; with a feature-release folder, also its version from the name.
FilesForRel Entry(int releaseId, const std::string& folder) {
    FilesForRel entry;
    entry.SetInt(FilesForRel::kRelId, releaseId);
    int sp = 0, transaction = 0, revision = 0;
    if (!folder.empty() &&
        std::sscanf(folder.c_str(), "SP%d_%d_R%d", &sp, &transaction, &revision) == 3) {
        entry.SetString(FilesForRel::kSPFolderName, folder);
        UpdatePatches::SPVersion version;
        version.SetInt(UpdatePatches::SPVersion::kSPNumber, sp);
        version.SetInt(UpdatePatches::SPVersion::kTransactionId, transaction);
        version.SetInt(UpdatePatches::SPVersion::kRevisionId, revision);
        entry.SetObject(FilesForRel::kSPVersion, version);
    }
    return entry;
}

// What the central cache holds, release by release (feature release by feature release for the
// newest one), with checksums: the lists the remote cache must hold. False with the reason.
bool CentralLists(QDUpdateCache& cache, const std::string& root, std::vector<FilesForRel>& lists,
                  std::string& why) {
    CacheOpReq request;
    RemClientInfo info;
    info.SetString(RemClientInfo::kCachePath, root);
    request.SetObject(CacheOpReq::kRemClientInfo, info);
    std::vector<FilesForRel> entries;
    for (int row = 0; row < 3; ++row) {
        const int releaseId = GetRelIdFromIndex(row);
        if (IsOlderRelease(releaseId))
            continue;
        std::vector<std::string> folders;
        if (row == 0)
            folders =
                FeatureReleaseFolders(fs::path(root) / "QDMedia" / GetRelNameFromId(releaseId));
        if (folders.empty())
            folders.emplace_back();
        for (const std::string& folder : folders) entries.push_back(Entry(releaseId, folder));
    }
    request.SetObjectList(CacheOpReq::kFilesForRel, entries);
    CacheOpReq held;
    cache.CalculateCheckSumForComplCacheFiles(request, held);
    if (held.isSet(CacheOpReq::kErrorStr)) {
        why = "the central cache " + root +
              " cannot be read: " + held.GetStringOr(CacheOpReq::kErrorStr);
        return false;
    }
    held.GetObjectList(CacheOpReq::kFilesForRel, lists);
    return true;
}

// The files grouped by release, feature release, OS and list: a heading line with the group's
// count, then one indented line per file, so that long paths are printed whole.
void PrintFiles(const std::string& heading, const std::vector<CacheFileRow>& rows) {
    std::cout << heading << ": " << rows.size() << " file(s)\n";
    for (std::size_t i = 0; i < rows.size();) {
        const CacheFileRow& first = rows[i];
        std::size_t end = i;
        while (end < rows.size() && rows[end].releaseId == first.releaseId &&
               rows[end].featureFolder == first.featureFolder && rows[end].osId == first.osId &&
               rows[end].list == first.list)
            ++end;
        std::cout << "  release " << first.release;
        if (!first.featureFolder.empty())
            std::cout << " " << first.featureFolder;
        std::cout << ", os " << first.os << ", " << first.list << " (" << end - i << "):\n";
        for (; i < end; ++i) std::cout << "    " << rows[i].name << "\n";
    }
}

// "HOST:PORT" of a mangled remote address "HOST*CLIENT*PORT" (the form as given otherwise).
std::string ShownPeer(const std::string& mangled) {
    const auto first = mangled.find('*');
    const auto last = mangled.rfind('*');
    if (first == std::string::npos || last == first)
        return mangled;
    return mangled.substr(0, first) + ":" + mangled.substr(last + 1);
}

// The operator's deadline for the remote cache's answer: a remote cache that accepts the session
// and then stays silent must not hold the command for the exchange's own time-outs (hours for a
// sync-up). When the deadline passes first, the command says which peer did not answer and ends
// with status 1; nothing has been written by then (the command is read-only).
class AnswerDeadline {
  public:
    AnswerDeadline(std::chrono::seconds limit, std::string failure)
        : m_thread([this, limit, failure = std::move(failure)] {
              std::unique_lock lock(m_mutex);
              if (m_changed.wait_for(lock, limit, [this] { return m_done; }))
                  return;
              std::cerr << failure << std::endl;
              std::_Exit(1);
          }) {}
    ~AnswerDeadline() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    AnswerDeadline(const AnswerDeadline&) = delete;
    AnswerDeadline& operator=(const AnswerDeadline&) = delete;

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;  // last: it uses the members above
};

}  // namespace

int RunCacheCompare(const std::vector<std::string>& args) {
    HostOptions opts(
        "cache-compare",
        "upd-host cache-compare NAME: ask the remote cache of client NAME for its files "
        "and checksums, and print what it would receive and delete to hold what the "
        "central cache holds; the output names the scope compared (release, service pack, OS "
        "folder) as agent baseline and agent sync name theirs");
    std::string name, peer;
    long long timeoutSecs = 300;
    opts.Home()
        .Text("peer", &peer,
              "reach the remote cache at HOST:PORT instead of the client's network host name")
        .Number("timeout", &timeoutSecs, 1, 86400,
                "seconds to wait for the remote cache's answer (default 300)")
        .Argument("name", &name, "the client that holds the remote cache (upd-host agent add)");
    if (auto exit = opts.Parse(args))
        return *exit;
    std::string peerHost, peerPort;
    if (!peer.empty() && !SplitPeer(peer, peerHost, peerPort))
        return opts.Fail("--peer takes HOST:PORT, not '" + platform::base::PrintableText(peer) +
                         "'");
    HomeLayout home;
    if (auto exit = opts.OpenHome(HomeUse::ReadOnly, &home))
        return *exit;

    RemoteCacheTarget target;
    std::string why;
    if (FindRemoteCacheOfClient(name, target, why) != 0)
        return opts.Fail(why, 1);
    const std::string mangled =
        peer.empty() ? target.mangledHost : peerHost + "*" + target.clientName + "*" + peerPort;

    std::string root;
    if (QDPlatformInfo::getString(platform::settings::kSoftwareCacheSection,
                                  platform::settings::kHomeValue, &root) == 0 ||
        root.empty())
        return opts.Fail("no central cache is configured in " + home.settingsFile().string(), 1);
    SetOSTypesInfo();
    if (!SetReleasesSupported())
        return opts.FailSeeLog("cannot read the releases from the database");

    QDUpdateCache cache(0, true);
    std::vector<FilesForRel> expected;
    if (!CentralLists(cache, root, expected, why))
        return opts.Fail(why, 1);

    CacheOpReq request;
    request.SetUInt64(CacheOpReq::kJobId, 0);
    request.SetInt(CacheOpReq::kOpCode, kGetCacheBaselineNew);
    request.SetInt(CacheOpReq::kNewDownload, 1);
    RemClientInfo info;
    info.SetString(RemClientInfo::kCachePath, target.cachePath);
    info.SetInt(RemClientInfo::kClientId, target.clientId);
    info.SetInt(RemClientInfo::kReleaseId, target.releaseId);
    info.SetString(RemClientInfo::kClientName, target.clientName);
    request.SetObject(CacheOpReq::kRemClientInfo, info);
    request.SetObjectList(CacheOpReq::kFilesForRel, expected);

    CacheSyncRsp reply;
    {
        const AnswerDeadline deadline(
            std::chrono::seconds(timeoutSecs),
            "cache-compare: no answer from the remote cache of '" + target.clientName + "' at " +
                ShownPeer(mangled) + " within " + std::to_string(timeoutSecs) + " s (--timeout)");
        CQDPatchesUpdateDBServer server("localhost", 1, mangled.c_str(), 1, nullptr, 0, 0, false);
        if (!server.SendAndReceiveCacheMsg(&request, &reply)) {
            CZuString error;
            server.GetErrorMsg(error);
            return opts.Fail("no answer from the remote cache of '" + target.clientName + "' at " +
                                 ShownPeer(mangled) +
                                 (error.str().empty() ? "" : ": " + error.str()),
                             1);
        }
    }
    if (reply.GetIntOr(CacheSyncRsp::kErrorCode, 1) != 0)
        return opts.Fail(
            "the remote cache of '" + target.clientName + "' refused the checksum request: " +
                platform::base::PrintableText(reply.GetStringOr(CacheSyncRsp::kErrorStr)),
            1);

    std::vector<FilesForRel> held;
    reply.GetObjectList(CacheSyncRsp::kValidSides, held);
    std::vector<FilesForRel> send, remove, remoteOnly;
    cache.CompareCacheFiles(&expected, &held, &send, &remove, false, &remoteOnly);
    remove.insert(remove.end(), remoteOnly.begin(), remoteOnly.end());

    std::vector<CacheFileRow> sent, deleted;
    AppendCacheFileRows(send, sent);
    AppendCacheFileRows(remove, deleted);
    std::cout << "cache-compare: remote cache of '" << target.clientName << "' ("
              << platform::base::PrintableText(target.cachePath) << ") at " << ShownPeer(mangled)
              << "\n";
    // What the comparison covered, in the words and form of agent baseline's and agent sync's
    // lines, so that the counts of the three can be set side by side.
    for (const FilesForRel& entry : expected)
        std::cout << platform::base::PrintableText(target.clientName) << ": counted "
                  << upd::agents::ScopeOf(entry) << "\n";
    PrintFiles("would receive", sent);
    PrintFiles("would delete", deleted);
    std::cout << "cache-compare: '" << target.clientName << "' would receive " << sent.size()
              << " and delete " << deleted.size() << " file(s); the remote cache counted "
              << reply.GetIntOr(CacheSyncRsp::kFilesSent, -1) << " and "
              << reply.GetIntOr(CacheSyncRsp::kFilesDeleted, -1) << "\n";
    return 0;
}

}  // namespace host
