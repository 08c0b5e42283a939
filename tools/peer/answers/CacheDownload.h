// The peer as a remote cache that fetches its media itself from the content delivery network, as
// the central server tells it to with a cache operation request of operation 12
// ("AkamaiDownload"): the request's download parameters name the source ("http://" or "https://"
// and a server) and, per release and service pack, the operating systems to fetch.
//
// The request is answered at once (CacheSyncRsp, error code 0 when the download starts, else 1
// and why), and the download runs on a thread of its own. For each service pack it reads the
// source's media list "QDMedia/<release>/<service pack folder>/MediaFiles.xml" (an
// UpdatePatches::FilesForRel: per OS the files of its install media below the service pack's
// folder, with their checksums) and fetches every file of each requested OS into the same place
// below the cache root, each checked before it enters the cache (SourceFetch.h); a file already
// there with its checksum is kept. An OS whose
// every file arrived is a side that arrived; one the list lacks, or with a file that failed, a
// side that failed.
//
// The cache reports to the central server's update service (upd-host serve), with its own
// certificate, in UpdatePatches::AkamaiDownloadResp messages that name the job of the request:
// first the number of files it is to fetch, then per service pack the files fetched and the sides
// (arrived or failed), the last one with the result code (0 when every side arrived, else 1). The
// central server adds the counts of one job up, so each report carries what is new since the
// previous one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/peer/PeerSession.h"
#include "tools/peer/answers/SourceFetch.h"

class CQdNetwork;

namespace UpdatePatches {
class AkamaiDownloadResp;
class CacheOpReq;
}  // namespace UpdatePatches

namespace peer {

class CacheDownload {
  public:
    // `root`: the cache folder; `central`: where the reports go, with this cache's certificate;
    // `source`: how the download sources are reached.
    CacheDownload(std::filesystem::path root, Target central, SourceOptions source);
    // Waits for the downloads under way.
    ~CacheDownload();
    CacheDownload(const CacheDownload&) = delete;
    CacheDownload& operator=(const CacheDownload&) = delete;

    // Whether the message is a download request (a cache operation request of operation 12).
    static bool Handles(uint32_t xmlTag, const std::string& payload);
    // Answers it and starts the download; false when the reply could not be sent. `summary` says
    // in one line what was done.
    bool Answer(CQdNetwork* session, const std::string& payload, std::string& summary) const;

  private:
    struct Side;
    struct ServicePack;
    struct Job;

    // Why the request cannot be carried out; empty when it can, with `job` filled.
    std::string Prepare(const UpdatePatches::CacheOpReq& request, Job& job) const;
    void Run(const Job& job) const;
    // Fetches one service pack's sides; the number of files fetched.
    int64_t FetchServicePack(const Job& job, ServicePack& sp) const;
    // Sends one report; false (said) when the central server did not take it.
    bool Report(const Job& job, UpdatePatches::AkamaiDownloadResp& report,
                const std::string& what) const;

    std::filesystem::path m_root;
    Target m_central;
    SourceOptions m_source;
    mutable std::mutex m_mutex;
    mutable std::vector<std::thread> m_running;
};

}  // namespace peer
