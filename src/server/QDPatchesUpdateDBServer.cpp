// Construction and destruction of the update server, its small members and the class-wide job
// thread pool.
#include "src/server/QDPatchesUpdateDBServer.h"

#include <cstring>
#include <mutex>
#include <new>

#include "platform/msg/UpdateMessages.h"
#include "platform/msg/XMLSerializationSupport.h"
#include "platform/net/CQdNetwork.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/suite/media/IFolderStruct.h"
#include "src/server/ServerSettings.h"
#include "src/server/hooks/FolderStructSource.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"

QdThreadPool CQDPatchesUpdateDBServer::m_threadPool;
bool CQDPatchesUpdateDBServer::m_threadPoolIntialised = false;

namespace {

// Serialises the test-and-initialise of the job thread pool: sessions construct servers and queue
// jobs on many threads at once, and the pool must be set up by exactly one of them.
std::mutex& JobThreadPoolMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

CQDPatchesUpdateDBServer::CQDPatchesUpdateDBServer() {
    Construct();
}

CQDPatchesUpdateDBServer::CQDPatchesUpdateDBServer(CQdNetwork* network, uint64_t jobId,
                                                   CNMessageBase* xmlRequest)
    : m_network(network), m_jobId(jobId), m_xmlRequest(xmlRequest) {
    Construct();
}

CQDPatchesUpdateDBServer::CQDPatchesUpdateDBServer(const char* localHostName, int,
                                                   const char* remoteHostName, int platformType,
                                                   CQdNetwork* network, uint64_t jobId,
                                                   int altPlatformType, bool connectWithRetry)
    : m_network(network),
      m_jobId(jobId),
      m_platformType(platformType),
      m_altPlatformType(altPlatformType),
      m_remoteHostName(remoteHostName != nullptr ? remoteHostName : ""),
      m_localHostName(localHostName != nullptr ? localHostName : ""),
      m_connectWithRetry(connectWithRetry) {
    Construct();
}

// The steps every constructor shares, after the members took their values.
void CQDPatchesUpdateDBServer::Construct() {
    SetPlatformList80();
    m_xdrSubsystem = kXdrSubsystem;
    m_sendType = 0;
    m_expectedReplyType = 0;
    m_longOperation = false;

    m_sendBuffer.reset(new (std::nothrow) unsigned char[kSendBufferSize]);
    if (m_sendBuffer) {
        std::memset(m_sendBuffer.get(), 0, kSendBufferSize);
        m_sendDatabuf.AttachExternal(m_sendBuffer.get(), kSendBufferSize, 0);
    } else {
        m_log.DebugLvl("CQDPatchesUpdateDBServer", 0, static_cast<long>(m_jobId),
                       "Failed to allocate memory");
    }

    m_errorText = "";
    m_impersonationHandle = nullptr;
    // The instance the process works for names the settings of this machine (setHostName).
    m_instanceName = QDPI_Focus::getFocus();

    // The process-wide tables; each is filled once, under its own lock, by the first caller.
    SetReleasesSupported();
    SetOSTypesInfo();
    SetUpdateTypesInfo();

    UpdatePatches::RegisterSubsystem();

    m_copySoftwareJob = false;
    m_copyKestrumJob = false;
    m_testOrDeleteCacheOp = false;
    m_syncup10PlusOp = false;
    m_jobControl = nullptr;
    m_cacheHierarchy.reset();

    // A server without a reader falls back or fails in the members that need one.
    if (const upd::server::FolderStructSource source = upd::server::GetFolderStructSource()) {
        QDInstallCommonUtils::IFolderStruct* reader = nullptr;
        source(*this, reader, nullptr);
        m_folderStruct.reset(reader);
    } else if (IsFolderStructUsed()) {
        m_log.DebugLvl("CQDPatchesUpdateDBServer", 1, static_cast<long>(m_jobId),
                       "No maker of the folder-structure reader is loaded; the server has none");
    }
}

// The owners release the rest: the reader, the XML messages the server made and the session it
// made (a caller's session and message stay the caller's).
CQDPatchesUpdateDBServer::~CQDPatchesUpdateDBServer() {
    // The send buffer's record lets go of the storage before the storage goes.
    m_sendDatabuf.Release();
}

void upd::server::FolderStructReaderRelease::operator()(
    QDInstallCommonUtils::IFolderStruct* reader) const {
    DestroyFolderStructReader(reader);
}

const char* CQDPatchesUpdateDBServer::getSyncupModeStr(SyncUpMode mode) {
    switch (mode) {
        case SYNC_UPDATES:
            return "SyncUpdates";
        case SYNC_PACKAGES:
            return "SyncPackages";
        case SYNC_UPDATES_AND_PACKAGES:
            return "SyncUpdatesAndPackages";
        case SYNC_HOTFIXES_ONLY:
            return "SyncHotfixesOnly";
    }
    return "Invalid mode";
}

const char* CQDPatchesUpdateDBServer::getCacheStatusStr(int status) {
    switch (status) {
        case 0:
            return "Invalid";
        case 1:
            return "Valid";
        default:
            return "Unknown";
    }
}

bool CQDPatchesUpdateDBServer::tRemClientInfoLess::operator()(
    const UpdatePatches::RemClientInfo& a, const UpdatePatches::RemClientInfo& b) const {
    std::int64_t left = 0;
    std::int64_t right = 0;
    a.GetInt(UpdatePatches::RemClientInfo::kClientId, left);
    b.GetInt(UpdatePatches::RemClientInfo::kClientId, right);
    return left < right;
}

bool CQDPatchesUpdateDBServer::IsFolderStructUsed() const {
    return IsNewDownloadUsed();
}

bool CQDPatchesUpdateDBServer::InitJobThreadPool(int poolSize, EvDebug& log) {
    std::lock_guard lock(JobThreadPoolMutex());
    if (m_threadPoolIntialised)
        return true;
    if (!m_threadPool.initThreadPool("PatchHandleReqOnHV", 6000, 1, poolSize, 1)) {
        log.DebugLvl("InitJobThreadPool", 0, "initThreadPool failed.");
        return false;
    }
    m_threadPoolIntialised = true;
    return true;
}

void CQDPatchesUpdateDBServer::SetFlagForCopyKestrumJob(bool copySoftwareJob, bool copyKestrumJob) {
    m_copySoftwareJob = copySoftwareJob;
    m_copyKestrumJob = copyKestrumJob;
}
