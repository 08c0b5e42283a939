// The software jobs a client's patch library carries out for the central server, played on a
// client installation (InstalledClient.h):
//
//   - a remove-updates request (UpdatePatches::RemoveUpdatesJobReq) takes the binary updates off
//     the installation, all of them or those installed after the retract-till time, is answered
//     with RemoveUpdatesJobStatus (return code 0 and what was removed, or 1 and why not), and
//     the client's new patch level is then reported to the host (0x3C000012);
//   - an uninstall request of a Windows client (UpdatePatches::RemoveSoftware: the package ids as
//     text, or one id) gets no answer; the packages are uninstalled;
//   - an uninstall of a Unix client (UpdatePatches::PerformOperationOnRemoteClient) reads the
//     packages from the input file "<client>-input.xml" that the central server pushed into the
//     installation's PushInstall folder (its own folder for older clients), and is answered with a
//     GenericResponse (error code 0, or 1 and why).
//
// Once a package is uninstalled the client's installer reports to the host's job manager as a
// client job status (UpdatePatches::ClientJobStatus): job type 4, the job, status 4013 (or 4003
// when the client is set to need a reboot), and the package that left the client. With the
// outcome "silent" nothing is reported, as from an installer that hangs: the central server then
// waits until its time-out.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/net/frame/qdsDataFormat.h"
#include "tools/peer/PeerSession.h"
#include "tools/peer/commands/InstalledClient.h"

class CQdNetwork;

namespace peer {

enum class UninstallOutcome { Done, Reboot, Silent };

class ClientJobs {
  public:
    // `host` is where the outcome is reported (upd-host serve), with this client's certificate.
    ClientJobs(InstalledClient client, Target host, UninstallOutcome outcome)
        : m_client(std::move(client)), m_host(std::move(host)), m_outcome(outcome) {}
    ClientJobs(const ClientJobs&) = delete;
    ClientJobs& operator=(const ClientJobs&) = delete;

    // Whether the message is one of the job requests above.
    bool Handles(qdsDataFormat format, uint32_t type) const;
    // Carries out the request and answers it; false when the session cannot go on.
    bool Answer(CQdNetwork* session, uint32_t type, const std::string& payload,
                const std::string& tag) const;

    // Installs the updates for a job (InstalledClient::InstallUpdates) and reports the new patch
    // level with the job and the status "updates installed". The number of packages changed, or
    // -1 with the reason in `why` (also when the report was not stored).
    int InstallUpdates(int32_t jobId, const std::vector<int>& updateIds, std::string& why) const;

  private:
    bool AnswerRemoveUpdates(CQdNetwork* session, const std::string& payload,
                             const std::string& tag) const;
    void RemoveSoftware(const std::string& payload, const std::string& tag) const;
    bool AnswerUnixUninstall(CQdNetwork* session, const std::string& payload,
                             const std::string& tag) const;
    // Uninstalls the packages in turn and reports each as the outcome says.
    void Uninstall(int64_t jobId, const std::vector<int>& packages, const std::string& tag) const;
    bool ReportUninstalled(int64_t jobId, int packageId, std::string& why) const;

    InstalledClient m_client;
    Target m_host;
    UninstallOutcome m_outcome;
    // One job changes the installation at a time.
    mutable std::mutex m_mutex;
};

}  // namespace peer
