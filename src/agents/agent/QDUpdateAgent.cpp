// Construction of an update agent from its row, completion from the client record, its content
// configuration list, the baseline-status names and the cache's password.
#include "src/agents/agent/QDUpdateAgent.h"

#include <exception>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/password/QDPassword.h"
#include "src/db/StoredPassword.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/db/lookups/BinarySetOsMap.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/BaselineStatus.h"

namespace {

using platform::base::kCentralServerClientId;
constexpr int kInstallFolderKind = 1;
constexpr const char* kPasswordOwner = "QDUpdateAgent";

// The update operating systems a cache holds when it has no content configuration: Windows,
// WinX64, aix-ppc, dwn-x86, fbsd-x86, fbsd-x8664, hp-ia64, linux-x86, linux-x8664, linux-ppc64,
// linux-s390, sol-sparc, sol-x8664 (24 is listed although OSTypesInfo marks it unsupported).
constexpr int32_t kDefaultUpdateOSIds[] = {1, 3, 14, 24, 25, 26, 20, 15, 16, 17, 18, 22, 23};

// Clears a buffer that held clear text; through a volatile pointer so the writes stay.
void Wipe(char* p, std::size_t n) {
    volatile char* v = p;
    for (std::size_t i = 0; i < n; ++i) v[i] = 0;
}

}  // namespace

QDUpdateAgent::QDUpdateAgent(uint64_t trelloxId, uint64_t jobId, const char* hvHostName,
                             const GetPatchUpdateAgentInfo_t* row, std::string hvPatchDir)
    : m_trelloxId(trelloxId),
      m_hvHostName(hvHostName != nullptr ? hvHostName : ""),
      m_jobId(jobId),
      m_pEvent(std::make_unique<EvEvent>(static_cast<long>(jobId))),
      m_hvPatchDir(std::move(hvPatchDir)),
      m_packageCache(GetIsUsingNewDownload()),
      m_defaultUpdateOSList(std::begin(kDefaultUpdateOSIds), std::end(kDefaultUpdateOSIds)) {
    if (row != nullptr) {
        ReadRow(*row);
        ReadReleaseId();
    } else {
        m_pEvent->Debug("[QDUpdateAgent]",
                        "No update agent row was given; the agent has default properties");
    }
    m_cacheProp.m_cachePath = m_uaProp.cachePath;
    m_cacheProp.m_userName = m_uaProp.userName;
    m_cacheProp.m_password = m_uaProp.password;  // the stored form
    ReadCentralServerInstallDir();
    ReadPackageDetails();
}

// The server goes first: it may still log through the agent's event object.
QDUpdateAgent::~QDUpdateAgent() {
    m_pServer.reset();
    m_pEvent.reset();
}

void QDUpdateAgent::ReadRow(const GetPatchUpdateAgentInfo_t& row) {
    m_uaProp.cachePath = row.cachePath;
    m_uaProp.clientId = row.clientId;
    m_uaProp.id = row.id;
    m_uaProp.inSyncWithHV = row.inSyncWithHV;
    m_uaProp.packageStatus = row.packageStatus;
    m_uaProp.autoSyncWithHV = row.autoSyncWithHV != 0;
    m_uaProp.isEnabled = row.isEnabled != 0;
    m_uaProp.isLocalDrive = row.isLocalDrive != 0;
    m_uaProp.userName = row.username;
    m_uaProp.swSharePath = row.swShare;
    // The password is kept in its stored form only. The cursor hands rows out with the clear
    // text; such a text is encrypted again here, so that no clear copy outlives the row.
    if (upd::db::IsStoredPassword(row.passwd)) {
        m_uaProp.password = row.passwd;
    } else if (row.passwd[0] != '\0') {
        std::string stored;
        if (upd::db::ConcealPassword(kPasswordOwner, row.passwd, upd::db::kAgentPasswordRoom,
                                     &stored)) {
            m_uaProp.password = std::move(stored);
        } else {
            m_pEvent->Debug("[QDUpdateAgent]",
                            "The password of the remote cache of client [%d] cannot be kept "
                            "encrypted; the cache is reached without it",
                            m_uaProp.clientId);
        }
    }
}

void QDUpdateAgent::ReadReleaseId() {
    QDClient client(m_uaProp.clientId);
    int releaseId = 0;  // a failed read leaves it as it was
    if (!client.exists() || client.getReleaseId(releaseId) != 0) {
        m_pEvent->Debug("[QDUpdateAgent]",
                        "Cannot read the client record of remote cache client [%d]; its release is "
                        "unknown",
                        m_uaProp.clientId);
        return;
    }
    m_uaProp.releaseId = releaseId > 0 ? static_cast<uint64_t>(releaseId) : 0;
}

void QDUpdateAgent::ReadCentralServerInstallDir() {
    std::string folder;
    if (QDClient(kCentralServerClientId).getInstallDirectory(folder, kInstallFolderKind) != 0) {
        m_pEvent->Debug("[QDUpdateAgent]",
                        "Cannot read the installation folder of the central server");
        return;
    }
    m_hvInstallDir = folder;
}

// The package descriptions of the central install media below the central server's installation
// folder. An agent without them stays usable; only the log tells.
void QDUpdateAgent::ReadPackageDetails() {
    m_packageCache.SetParams(m_hvInstallDir, m_jobId, false);
    if (!m_packageCache.ReadWinPackageDetails())
        m_pEvent->DebugLvl("[QDUpdateAgent]", 0, "Cannot read Windows Package Details.");
    if (!m_packageCache.ReadUnixPackageDetails(0))
        m_pEvent->Debug("[QDUpdateAgent]", "Cannot read Unix Package Details.");
}

int QDUpdateAgent::SetProp() {
    static const char* const kFn = "[SetProp]";
    const int clientId = m_uaProp.clientId;
    QDClient client(clientId);
    if (!client.exists())
        m_pEvent->Debug(kFn, "The client record of remote cache client [%d] is missing", clientId);

    int clientOsId = 0;
    client.getOperatingSystemId(clientOsId);
    int bsId = 0;  // stays 0 when the client records no binary set
    if (ClientProperties(clientId).getBinarySetID(bsId) != 0)
        m_pEvent->DebugLvl(kFn, 1, "No binary set is recorded for client [%d]", clientId);
    std::string text;
    if (client.getName(text) == 0)
        m_uaProp.clientName = text;
    m_uaProp.platformTypes = client.getORdPlatformTypes(false, nullptr);
    text.clear();
    if (client.getNetworkHostName(text) == 0)
        m_uaProp.netHostName = text;

    // The mapping is the update server's, made for this call only.
    m_pServer.reset();
    try {
        m_pServer.reset(new (std::nothrow) CQDPatchesUpdateDBServer());
    } catch (const std::exception& e) {
        m_pEvent->DebugLvl(kFn, 0, "Cannot make the update server: %s", e.what());
    }
    if (!m_pServer) {
        m_pEvent->DebugLvl(kFn, 0, "Failed to allocate memory");
        return 0;
    }
    // The mapped id itself is not kept. A binary set without a row leaves the id at the marker,
    // and the Unix flag as it was; a database error leaves the flag untouched as well.
    constexpr int kNoRow = -1;
    int osId = kNoRow;
    bool isUnix = m_uaProp.isUnix;
    m_pServer->GetOsIdFromSimOrBSId(clientOsId, osId, bsId, isUnix, 1);
    if (osId != kNoRow)
        m_uaProp.isUnix = isUnix;
    m_pServer.reset();
    return 1;
}

void QDUpdateAgent::setUAContent(const EVGui::PatchUAContentConfig& config) {
    if (!m_contentConfigs.AppendObject(EVGui::PatchUAContentConfigs::kConfigs, config))
        m_pEvent->Debug("[setUAContent]", "Failed to add a content configuration entry");
}

const char* QDUpdateAgent::GetBaselineStatusName(int status) {
    const char* name = upd::records::BaselineStatusName(status);
    return name != nullptr ? name : "Invalid Baseline status";
}

bool QDUpdateAgent::GetIsUsingNewDownload() {
    return upd::db::GetIsUsingNewDownload();
}

bool QDUpdateAgent::GetUAPassword(std::string& clear) const {
    clear.clear();
    const std::string& stored = m_uaProp.password;
    if (stored.empty())
        return true;
    if (!upd::db::IsStoredPassword(stored.c_str())) {
        // Only the stored form is ever kept here; anything else is not handed out.
        return false;
    }
    std::vector<char> buffer(upd::db::kAgentPasswordRoom + 2, '\0');
    const bool ok = QDPassword::decrypt(stored.c_str(), buffer.data(), buffer.size());
    if (ok) {
        clear.assign(buffer.data());
    } else {
        EvDebug log = *m_pEvent;
        log.Debug("[GetUAPassword]",
                  "The password of the remote cache of client [%d] cannot be decrypted with "
                  "this instance's key",
                  m_uaProp.clientId);
    }
    Wipe(buffer.data(), buffer.size());
    return ok;
}
