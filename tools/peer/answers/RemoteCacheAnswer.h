// The peer as a remote software cache: answers the central server's checksum (baseline) request
// with what its cache folder really holds, computed by the library as a remote cache computes it,
// together with how many files the comparison with the request's lists would send and delete; and
// carries out its sync request (RemoteCacheSync.h).
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

class CNMessageBase;
namespace UpdatePatches {
class CacheSyncRsp;
}

namespace peer {

// How the remote cache answers software-cache operation requests: as it should (Normal), or, for
// tests of the central server's judgement, with a reply of another kind (OtherType), with a
// status that is neither 1 nor 2 (UnknownStatus), or with a delete that fails with "Failed to
// remove" and leaves the folder as it was (FailDelete).
enum class CacheOperationMode { Normal, OtherType, UnknownStatus, FailDelete };
// "normal", "other-type", "unknown-status", "fail-delete"; false for any other text.
bool ParseCacheOperationMode(const std::string& text, CacheOperationMode& mode);

class RemoteCacheAnswer {
  public:
    // Makes this process a remote cache that serves `root`, with `home` as its instance home
    // (settings and logs), whose settings then name the root as the cache root. Without a home a
    // private one is made and removed again when the object goes. Only sessions whose
    // certificate names `central` (the central server's identity; names compare without case)
    // may order it about. Null with the reason in `error` when the root is no folder, the home
    // cannot be used or the name is no valid certificate name.
    static std::unique_ptr<RemoteCacheAnswer> Open(const std::filesystem::path& root,
                                                   const std::filesystem::path& home,
                                                   const std::string& central, std::string& error);
    ~RemoteCacheAnswer();
    RemoteCacheAnswer(const RemoteCacheAnswer&) = delete;
    RemoteCacheAnswer& operator=(const RemoteCacheAnswer&) = delete;

    // The reply to a cache operation request given as its XML text. Requests other than the
    // sync and checksum requests are refused in the reply's error code and text. `summary` says in
    // one line what was answered.
    void Answer(const std::string& requestXml, uint64_t jobId, UpdatePatches::CacheSyncRsp& reply,
                std::string& summary) const;

    // The reply to a software-cache operation request (UpdatePatches::SWAgentCacheOpReq) given as
    // its XML text, into `reply` (a SWAgentCacheOpResp, or another message in OtherType mode):
    //   3 test: whether the request's cache path is a folder this process may read, write and
    //     enter (status 1), else status 2 with the reason;
    //   1 delete: only in this cache's own folder (the request's cache path must name the root).
    //     Each delete-list entry "<major>.<feature release>" removes the service-pack folders
    //     "SP<feature release>..." of the releases "<major>..." below QDMedia;
    //     "QDAppliance_Windows" removes QDAppliance/Windows. Without a list, the update flag
    //     removes the QDUpdates tree and every LooseUpdates and SPUpdates folder below QDMedia, the
    //     package flag the QDMedia tree. A removal that fails answers status 2 with "Failed to
    //     remove <path>: <reason>";
    //   2 and 4 are the central server's own work and are refused (status 2).
    // `summary` says in one line what was answered; no credential enters it.
    void AnswerOperation(const std::string& requestXml, std::unique_ptr<CNMessageBase>& reply,
                         std::string& summary) const;
    void SetOperationMode(CacheOperationMode mode) { m_operationMode = mode; }

    const std::filesystem::path& Root() const { return m_root; }
    const std::string& Central() const { return m_central; }

    // Whether a session of the peer whose certificate names `clientName` may send cache requests:
    // only the central server's may. A remote cache deletes and copies on its orders, and any
    // certificate of the instance CA (a plain client's too) reaches its port.
    bool TakesOrdersFrom(const std::string& clientName) const;
    // The reason a refused session is given.
    std::string RefusalFor(const std::string& clientName) const;

  private:
    RemoteCacheAnswer(std::filesystem::path home, bool ownsHome, std::filesystem::path root,
                      std::string central)
        : m_home(std::move(home)),
          m_ownsHome(ownsHome),
          m_root(std::move(root)),
          m_central(std::move(central)) {}

    std::filesystem::path m_home;
    bool m_ownsHome;
    std::filesystem::path m_root;
    std::string m_central;
    CacheOperationMode m_operationMode = CacheOperationMode::Normal;
    // Held while a sync or checksum request works on the cache (Answer).
    mutable std::mutex m_working;
};

}  // namespace peer
