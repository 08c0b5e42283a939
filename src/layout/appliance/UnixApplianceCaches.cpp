/*
 * Puts a download job's two questions to the Unix remote caches through one update server object.
 * The first fills m_required with the files of each cache that answered and hands the engine their
 * union; the second walks that same map. The order matters: asked first, the second question finds
 * an empty map and contacts no cache.
 */
#include "src/layout/appliance/UnixApplianceCaches.h"

#include <list>
#include <map>
#include <new>

#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace upd::layout::appliance {

namespace {

class UnixApplianceCaches : public nPatchDownload::IUnixApplianceCaches {
  public:
    bool RepoDataFilesRequired(const FullVersion& version, std::set<std::string>& files,
                               std::vector<std::string>& failedCaches) override {
        std::list<uint64_t> everyCache;
        // The server takes the version by non-const reference, so it gets a copy and the caller's
        // stays unchanged.
        FullVersion asked = version;
        const bool served = m_server.ComputeRepoDataFilesRequired(everyCache, true, m_required,
                                                                  failedCaches, asked, true);
        // Done even when `served` is false, so the files of the caches that did answer still reach
        // the engine.
        for (const auto& [cache, needed] : m_required) files.insert(needed.begin(), needed.end());
        return served;
    }
    bool OSPatchFilesRequired(nPatchDownload::tQDApplainceFilesInfo& files,
                              std::vector<std::string>& failedCaches) override {
        return m_server.ComputeAllUnixApplianceOSPatchesRequired(files, m_required, failedCaches);
    }

  private:
    CQDPatchesUpdateDBServer m_server;
    // What each remote cache needs, from the first step for the second.
    std::map<UpdatePatches::RemClientInfo, std::set<std::string>,
             CQDPatchesUpdateDBServer::tRemClientInfoLess>
        m_required;
};

}  // namespace

std::unique_ptr<nPatchDownload::IUnixApplianceCaches> MakeUnixApplianceCaches() {
    // A failed allocation gives a null pointer instead of an exception, so a caller has to check
    // the result.
    return std::unique_ptr<nPatchDownload::IUnixApplianceCaches>(new (std::nothrow)
                                                                     UnixApplianceCaches());
}

void RegisterUnixApplianceCaches() {
    nPatchDownload::SetUnixApplianceCachesFactory(&MakeUnixApplianceCaches);
}

}  // namespace upd::layout::appliance
