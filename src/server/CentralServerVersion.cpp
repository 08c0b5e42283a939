// The central server's installed version and service pack, the comparison of a client's
// feature release with it, and the version installed on any client.
#include <string>

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/suite/packages/QDSimPackages.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/db/procedures/download/SimGetClientPackageFullVersion.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// The central server among the clients.
using platform::base::kCentralServerClientId;

}  // namespace

bool CQDPatchesUpdateDBServer::GetHVPatchInfo(FullVersion& version) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::GetHVPatchInfo";
    const long job = static_cast<long>(m_jobId);
    // The central server's version is the one it runs over all its packages (package 0: any).
    QdInstallManagerDBReader reader(nullptr);
    FullVersion installed;
    const int rc = reader.GetClientPackageFullVersion(kCentralServerClientId, 0, installed);
    // Packages recorded without a service pack (registered, but neither reported nor given the
    // "central version") say nothing of the feature release: service pack 0 is none.
    if (rc != 0 || installed.Get(FullVersion::eSPMajor) <= 0) {
        m_log.DebugLvl(kFunction, 0, job, "Failed to get the Feature Release level for HV");
        if (rc == 0)
            m_log.DebugLvl(kFunction, 0, job,
                           "The installed-package records of the central server name no service "
                           "pack yet: its own patch-level report or the \"central version\" "
                           "setting records one");
        return false;
    }
    version = installed;
    return true;
}

bool CQDPatchesUpdateDBServer::GetHVPatchInfo(_SPVersion& version) {
    FullVersion full;
    const bool ok = GetHVPatchInfo(full);
    version = _SPVersion(full);
    return ok;
}

int CQDPatchesUpdateDBServer::CompareWithHVSP(std::string clientFeatureRelease) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::CompareWithHVSP";
    const long job = static_cast<long>(m_jobId);
    if (clientFeatureRelease.find("SP") == std::string::npos) {
        m_log.DebugLvl(kFunction, 0, job,
                       "input client Feature Release %s is not in correct format. It should be "
                       "SP<spnum>",
                       clientFeatureRelease.c_str());
        return -1;
    }
    const _SPVersion client(clientFeatureRelease, std::string(), 0, 0, 0);
    _SPVersion central;
    if (!GetHVPatchInfo(central)) {
        m_log.DebugLvl(kFunction, 0, job, "Failed to get the HV feature release info");
        return -1;
    }
    return client > central ? 0 : 1;
}

bool CQDPatchesUpdateDBServer::GetSPInstalledOnClient(int clientId, FullVersion& version) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::GetSPInstalledOnClient";
    const long job = static_cast<long>(m_jobId);
    SimGetClientPackageFullVersion statement(nullptr);
    statement.setIsolationType(kIsolationReadUncommitted);
    statement.setValues(clientId, 0);
    const int rc = getOneRow(&statement, false, -1, 0);
    if (rc != platform::db::DB_SUCCESS) {
        m_log.DebugLvl(kFunction, 0, job, "Failed to get Feature Release info for client [%d]",
                       clientId);
        version = FullVersion(_SPVersion(-1));
        return false;
    }
    UpdatePatches::FullVersion message;
    // A client without a stored version gives a row whose text is null.
    const char* stored = statement.getDataPtr()->o_xmlText;
    const std::string text = stored != nullptr ? stored : "";
    if (message.unserialize(text) != 0) {
        m_log.DebugLvl(kFunction, 0, job,
                       "Failed to unserialize version information for client [%d]", clientId);
        version = FullVersion(_SPVersion(-1));
        return false;
    }
    version = FullVersion(message);
    m_log.DebugLvl(kFunction, 1, job, "SP installed on clientId [%d] is [%s]", clientId,
                   version.formatted_str(FullVersion::eFormatSPAndUpdatePack).c_str());
    return true;
}
