// The peer as a remote software cache: answers the central server's checksum (baseline) request
// with what its cache folder really holds, computed by the library as a remote cache computes it,
// together with how many files the comparison with the request's lists would send and delete.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace UpdatePatches {
class CacheSyncRsp;
}

namespace peer {

class RemoteCacheAnswer {
  public:
    // Makes this process a remote cache that serves `root`: a private instance home whose settings
    // name the root as the cache root; the home is removed again when the object goes. Null with
    // the reason in `error` when the root is no folder or the home cannot be made.
    static std::unique_ptr<RemoteCacheAnswer> Open(const std::filesystem::path& root,
                                                   std::string& error);
    ~RemoteCacheAnswer();
    RemoteCacheAnswer(const RemoteCacheAnswer&) = delete;
    RemoteCacheAnswer& operator=(const RemoteCacheAnswer&) = delete;

    // The reply to a cache operation request given as its XML text. Requests other than the
    // checksum request are refused in the reply's error code and text. `summary` says in one
    // line what was answered.
    void Answer(const std::string& requestXml, uint64_t jobId, UpdatePatches::CacheSyncRsp& reply,
                std::string& summary) const;

    const std::filesystem::path& Root() const { return m_root; }

  private:
    RemoteCacheAnswer(std::filesystem::path home, std::filesystem::path root)
        : m_home(std::move(home)), m_root(std::move(root)) {}

    std::filesystem::path m_home;
    std::filesystem::path m_root;
};

}  // namespace peer
