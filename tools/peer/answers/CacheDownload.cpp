/*
 * Turns a cache operation request into a background download with progress reports. Handles
 * recognises the request, Prepare checks it and fills a Job, and Answer sends the reply before it
 * starts a thread on Run. Run first works out from the media lists which files are needed, then
 * has FetchServicePack fetch them one service pack at a time, and passes each outcome to Report,
 * which opens a fresh session per attempt. The mutex guards only the list of threads; each thread
 * works on its own copy of the job and reads the root, target and source options, which stay
 * unchanged after construction.
 */
#include "tools/peer/answers/CacheDownload.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/msg/XMLDecoder.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/net/CQdNetwork.h"
#include "tools/peer/PeerOutput.h"
#include "tools/peer/answers/SourceFetch.h"

namespace peer {

using UpdatePatches::AkamaiDownloadParams;
using UpdatePatches::AkamaiDownloadResp;
using UpdatePatches::CacheOpReq;
using UpdatePatches::CacheSyncRsp;
using UpdatePatches::FilesForRel;

namespace {

constexpr int kAkamaiDownload = 12;
// Equals major version 11, since ServicePackFolder takes 5 off a release id.
constexpr int kFirstSideBySideRelease = 16;  // release ids from here keep QDMedia/<release>
constexpr uint64_t kMaxListBytes = 16u << 20;
// Bounds the tries when connecting, sending or receiving fails; an answer from the central server
// ends the tries at once.
constexpr int kReportAttempts = 3;

// "QDMedia/<major>.0.0/<service pack folder>" of a release id (release id = major version + 5).
std::string ServicePackFolder(int releaseId, const std::string& spFolder) {
    // Release id 16 with folder "SP9" gives "QDMedia/11.0.0/SP9". The result is used both in the
    // source's address and below the cache root, so the two layouts match.
    return "QDMedia/" + std::to_string(releaseId - 5) + ".0.0/" + spFolder;
}

// Accepts a single path component only. The name comes from the request and becomes part of a
// local path, so a separator or ".." would lead out of the release's folder.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

std::string Plural(int64_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

// One OS of a service pack and whether it arrived.
struct CacheDownload::Side {
    // An OS id the request leaves out is read as 0. `failed` starts false and is only ever set, so
    // one bad file is enough to fail the whole OS.
    int osId = 0;
    bool failed = false;
};

// An OS missing from `files` and an OS with an empty list mean different things: the first was not
// found in the media list and fails, the second has every file in place already and counts as
// arrived.
struct CacheDownload::ServicePack {
    int releaseId = 0;
    std::string folder;  // QDMedia/<release>/<service pack folder>
    UpdatePatches::SPVersion version;
    std::vector<Side> sides;
    // The files of each side, from the source's media list: path below the folder, checksum.
    std::map<int, std::vector<std::pair<std::string, std::string>>> files;
};

struct CacheDownload::Job {
    uint64_t jobId = 0;
    int clientId = 0;
    std::string source;
    std::vector<ServicePack> servicePacks;
};

CacheDownload::CacheDownload(std::filesystem::path root, Target central, SourceOptions source)
    : m_root(std::move(root)), m_central(std::move(central)), m_source(std::move(source)) {}

// The threads use this object's members, so they must end before the members go. The list is
// swapped out under the lock and joined outside it, so the mutex is not held for the length of a
// download.
CacheDownload::~CacheDownload() {
    std::vector<std::thread> running;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        running.swap(m_running);
    }
    for (std::thread& thread : running) thread.join();
}

bool CacheDownload::Handles(uint32_t xmlTag, const std::string& payload) {
    // Comparing the tag first spares other messages the parsing. A request without an operation
    // code reads as -1 and is not taken.
    if (xmlTag != CacheOpReq().getTagID())
        return false;
    CacheOpReq request;
    return XMLDecoder::unSerialize(payload, request) == 0 &&
           request.GetIntOr(CacheOpReq::kOpCode, -1) == kAkamaiDownload;
}

// Checks run in order and the first failure is returned as the text for the reply. The job id is
// read first so that a later refusal can still name the job.
std::string CacheDownload::Prepare(const CacheOpReq& request, Job& job) const {
    if (!request.GetUInt64(CacheOpReq::kJobId, job.jobId))
        return "the download request names no job";
    const CNMessageBase* client = request.GetObject(CacheOpReq::kRemClientInfo);
    job.clientId =
        client != nullptr
            ? static_cast<int>(client->GetIntOr(UpdatePatches::RemClientInfo::kClientId, 0))
            : 0;
    // Also covers absent client information, which leaves the id at 0; `client` is therefore not
    // null below.
    if (job.clientId <= 0)
        return "the download request names no remote cache";
    std::string path = client->GetStringOr(UpdatePatches::RemClientInfo::kCachePath);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::error_code ec;
    // Compares the file system objects rather than the spelling, so another path to the same
    // folder is accepted. A path that does not exist sets `ec` and yields false, which refuses the
    // request instead of throwing.
    if (path.empty() || !std::filesystem::equivalent(path, m_root, ec))
        return "the cache path [" + path + "] is not this cache's root";
    const CNMessageBase* params = request.GetObject(CacheOpReq::kAkamaiDownloadParams);
    if (params == nullptr)
        return "the download request has no download parameters";
    job.source = params->GetStringOr(AkamaiDownloadParams::kDownloadSource);
    if (!SourceFetch::IsUsableSource(job.source))
        return "the download source [" + job.source + "] is no http:// or https:// address";
    std::vector<FilesForRel> entries;
    params->GetObjectList(AkamaiDownloadParams::kFilesForRel, entries);
    for (const FilesForRel& entry : entries) {
        ServicePack sp;
        sp.releaseId = static_cast<int>(entry.GetIntOr(FilesForRel::kRelId, 0));
        const std::string name = entry.GetStringOr(FilesForRel::kSPFolderName);
        const CNMessageBase* version = entry.GetObject(FilesForRel::kSPVersion);
        // One bad entry refuses the whole request, so no part of a doubtful list is downloaded.
        if (sp.releaseId < kFirstSideBySideRelease || !IsPlainName(name) || version == nullptr)
            return "an entry of the download list names no service pack of release 11 or later";
        sp.folder = ServicePackFolder(sp.releaseId, name);
        sp.version.Assign(*version);
        // The version goes back to the central server in the reports, so its release id is filled
        // in from the entry when the request left it out.
        if (!sp.version.isSet(UpdatePatches::SPVersion::kRelId))
            sp.version.SetInt(UpdatePatches::SPVersion::kRelId, sp.releaseId);
        std::vector<UpdatePatches::FilesForOS> oses;
        entry.GetObjectList(FilesForRel::kFilesForOS, oses);
        for (const auto& os : oses)
            sp.sides.push_back(
                {static_cast<int>(os.GetIntOr(UpdatePatches::FilesForOS::kOsId, 0))});
        job.servicePacks.push_back(std::move(sp));
    }
    return "";
}

// Expects a payload that Handles accepted; the parse result is not looked at again here.
bool CacheDownload::Answer(CQdNetwork* session, const std::string& payload,
                           std::string& summary) const {
    CacheOpReq request;
    XMLDecoder::unSerialize(payload, request);
    Job job;
    const std::string refusal = Prepare(request, job);
    CacheSyncRsp reply;
    reply.SetUInt64(CacheSyncRsp::kJobId, job.jobId);
    reply.SetInt(CacheSyncRsp::kOpCode, kAkamaiDownload);
    reply.SetInt(CacheSyncRsp::kErrorCode, refusal.empty() ? 0 : 1);
    if (!refusal.empty())
        reply.SetString(CacheSyncRsp::kErrorStr, refusal);
    // The reply goes out before the thread exists, so no report can be sent ahead of it. If it
    // fails, nothing is started.
    const bool sent = session->SendXMLMessage(&reply, 0, -1).IsSuccess();
    if (!refusal.empty()) {
        summary = "refused the download request: " + refusal;
        return sent;
    }
    if (!sent) {
        summary = "the answer to the download request could not be sent; nothing is downloaded";
        return false;
    }
    summary = "downloads " + Plural(static_cast<int64_t>(job.servicePacks.size()), "service pack") +
              " for job " + std::to_string(job.jobId) + " from " + job.source;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The job is captured by value because the local one ends with this call, while the thread
    // runs on. Finished threads stay in the list until the destructor joins them.
    m_running.emplace_back([this, job] { Run(job); });
    return true;
}

// Relies on Run having filled `sp.files`. A failed file marks its OS but the remaining files are
// still tried, and only successful fetches are counted.
int64_t CacheDownload::FetchServicePack(const Job& job, ServicePack& sp) const {
    const SourceFetch fetch(job.source, m_source);
    int64_t fetched = 0;
    for (Side& side : sp.sides) {
        const auto files = sp.files.find(side.osId);
        if (files == sp.files.end()) {
            side.failed = true;
            continue;
        }
        for (const auto& [path, checksum] : files->second) {
            std::string why;
            if (fetch.FetchFile(sp.folder + "/" + path, m_root / sp.folder / path, checksum, why)) {
                ++fetched;
            } else {
                Say("peer: download: " + why);
                side.failed = true;
            }
        }
    }
    return fetched;
}

void CacheDownload::Run(const Job& job) const {
    const SourceFetch fetch(job.source, m_source);
    // A copy, because the file lists and failure marks are written into it while the job itself
    // stays const.
    std::vector<ServicePack> servicePacks = job.servicePacks;
    // The media lists first: what there is to fetch.
    int64_t toFetch = 0;
    for (ServicePack& sp : servicePacks) {
        std::string text, why;
        FilesForRel list;
        if (!fetch.FetchText(sp.folder + "/MediaFiles.xml", kMaxListBytes, text, why) ||
            XMLDecoder::unSerialize(text, list) != 0) {
            Say("peer: download: no media list of " + sp.folder + ": " +
                (why.empty() ? "not a list" : why));
            // The pack keeps an empty file map, so FetchServicePack later marks each of its sides
            // failed and the central server hears of it in the pack's report.
            continue;
        }
        std::vector<UpdatePatches::FilesForOS> oses;
        list.GetObjectList(FilesForRel::kFilesForOS, oses);
        for (const auto& os : oses) {
            const int osId = static_cast<int>(os.GetIntOr(UpdatePatches::FilesForOS::kOsId, 0));
            bool wanted = false;
            for (const Side& side : sp.sides) wanted = wanted || side.osId == osId;
            if (!wanted)
                continue;
            std::vector<UpdatePatches::BinaryV11> media;
            os.GetObjectList(UpdatePatches::FilesForOS::kMediaFiles, media);
            // A file already in place with its checksum is not fetched again.
            auto& files = sp.files[osId];
            for (const auto& file : media) {
                const std::string path = file.GetStringOr(UpdatePatches::BinaryV11::kPath);
                const std::string checksum = file.GetStringOr(UpdatePatches::BinaryV11::kChecksum);
                std::error_code ec;
                // The confinement test comes first so that a path leading elsewhere is not looked
                // up on disk. A symbolic link in the file's place does not count as the file, even
                // if its target would match.
                const bool inPlace = SourceFetch::IsConfinedPath(path) &&
                                     !std::filesystem::is_symlink(m_root / sp.folder / path, ec) &&
                                     MatchesChecksum(m_root / sp.folder / path, checksum);
                if (!inPlace)
                    files.emplace_back(path, checksum);
            }
            toFetch += static_cast<int64_t>(files.size());
        }
    }
    AkamaiDownloadResp start;
    start.SetInt(AkamaiDownloadResp::kFilesToDownload, toFetch);
    // Sent without a result code, and the outcome is not checked: the download goes on even when
    // the central server cannot be told.
    Report(job, start, Plural(toFetch, "file") + " to fetch");

    // Spans all service packs. If an OS fails in the first of two packs and the second arrives
    // whole, the last report still carries result 1.
    bool allArrived = true;
    for (std::size_t i = 0; i < servicePacks.size(); ++i) {
        ServicePack& sp = servicePacks[i];
        const int64_t fetched = FetchServicePack(job, sp);
        UpdatePatches::AkamaiReleaseSides sides;
        sides.SetObject(UpdatePatches::AkamaiReleaseSides::kSPVersion, sp.version);
        std::vector<UpdatePatches::OSConfig> configs;
        std::string arrived, failed;
        for (const Side& side : sp.sides) {
            UpdatePatches::OSConfig config;
            config.SetInt(UpdatePatches::OSConfig::kOsId, side.osId);
            config.SetInt(UpdatePatches::OSConfig::kFailed, side.failed ? 1 : 0);
            configs.push_back(config);
            (side.failed ? failed : arrived) += " " + std::to_string(side.osId);
            allArrived = allArrived && !side.failed;
        }
        if (!configs.empty())
            sides.SetObjectList(UpdatePatches::AkamaiReleaseSides::kOSConfigs, configs);
        AkamaiDownloadResp report;
        // The count of this pack alone. With 3 and 2 files fetched in two packs, the reports say 3
        // and then 2, not 5.
        report.SetInt(AkamaiDownloadResp::kFilesDownloaded, fetched);
        report.SetObject(AkamaiDownloadResp::kReleaseSides, sides);
        const bool last = i + 1 == servicePacks.size();
        if (last)
            report.SetInt(AkamaiDownloadResp::kResultCode, allArrived ? 0 : 1);
        Report(job, report,
               sp.folder + ": " + Plural(fetched, "file") +
                   " fetched, OS arrived:" + (arrived.empty() ? " none" : arrived) +
                   (failed.empty() ? "" : ", OS failed:" + failed) +
                   (last ? std::string(", result ") + (allArrived ? "0" : "1") : ""));
    }
    // The loop above sends the result code with its last pack; with no packs it sends nothing, so
    // the job is closed here.
    if (servicePacks.empty()) {
        AkamaiDownloadResp report;
        report.SetInt(AkamaiDownloadResp::kResultCode, 0);
        Report(job, report, "nothing to fetch, result 0");
    }
}

// Adds the client and job ids to the caller's report. Transport failures are retried without a
// pause, while a refusal or a foreign reply ends the loop.
bool CacheDownload::Report(const Job& job, AkamaiDownloadResp& report,
                           const std::string& what) const {
    report.SetInt(AkamaiDownloadResp::kUAClientId, job.clientId);
    report.SetUInt64(AkamaiDownloadResp::kJobId, job.jobId);
    std::string why;
    for (int attempt = 1; attempt <= kReportAttempts; ++attempt) {
        auto session = Connect("download", m_central);
        if (!session) {
            why = "cannot attach to the central server";
            continue;
        }
        const int timeout = static_cast<int>(m_central.timeoutSecs);
        CZuError error = session->SendXMLMessage(&report, 0, timeout);
        CNMessageBase* received = nullptr;
        if (error.IsSuccess())
            error = session->ReceiveXMLMessage(&received, timeout);
        // Takes ownership of the raw pointer before any exit, so the reply is freed on each path,
        // and it stays null if nothing was received.
        std::unique_ptr<CNMessageBase> reply(received);
        // Runs before `error` is examined, so failed attempts close their session too.
        session->Disconnect(timeout);
        if (error.IsError()) {
            why = error.GetErrorText();
            continue;
        }
        UpdatePatches::GenericResponse answer;
        if (!reply || !answer.Assign(*reply)) {
            why = "the central server answered with another message";
            break;
        }
        // A response without an error code reads as 1 and counts as a refusal.
        if (answer.GetIntOr(UpdatePatches::GenericResponse::kErrorCode, 1) != 0) {
            why = "the central server refused it: " +
                  answer.GetStringOr(UpdatePatches::GenericResponse::kErrorStr);
            break;
        }
        Say("peer: download: reported job " + std::to_string(job.jobId) + ": " + what);
        return true;
    }
    Say("peer: download: report of job " + std::to_string(job.jobId) + " (" + what +
        ") not taken: " + why);
    return false;
}

}  // namespace peer
