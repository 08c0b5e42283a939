// The console text of a client's software level: its service pack, the packages that lack it,
// its missing and its additional updates, made from the client's installed-package records; for
// the central server one section per node.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/base/CZuString.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/packages/QDInstalledPackages.h"
#include "platform/suite/packages/QDSimPackages.h"
#include "platform/version/SPVersion.h"
#include "src/db/cursors/GetPatchInfo.h"
#include "src/db/lookups/BinarySetOsMap.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/UpdateNaming.h"

using platform::base::IsOlderRelease;

namespace {

// The application type whose package marks a Unix client.
constexpr int kUnixAppTypeId = 1045;
// Clients of releases above this one have their updates shown by name.
constexpr int kLastReleaseWithoutNames = 10;
constexpr std::size_t kMaxServicePackTextLength = 9;

// The fields of one installed-package row that the text is made from.
struct PackageLevel {
    int packageId = 0;
    _SPVersion servicePack;
    std::string additional;
    std::string missing;
};

bool IsNoneText(const char* text) {
    if (text == nullptr)
        return true;
    static const char kNone[] = "none";
    for (std::size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != kNone[i])
            return false;
    return text[4] == '\0';
}

// A row's update text, empty for none ("None" in any case counts as none).
std::string UpdateText(const char* text) {
    if (text == nullptr || IsNoneText(text))
        return std::string();
    return text;
}

void AppendToList(std::string& list, const std::string& updates) {
    if (!updates.empty())
        list += updates + ",";
}

// The function name the console text's log lines carry.
constexpr const char* kShowFunction = "CQDPatchesUpdateDBServer::ShowUpdatesOnGui";

// The installed packages of a client (and of the virtual client of a cluster's physical node),
// read row by row: each package's level and the highest service pack among them.
class InstalledLevels {
  public:
    InstalledLevels(QDInstalledPackages& packages, EvDebug& log, long job)
        : m_packages(packages), m_log(log), m_job(job) {}

    // Reads one package row of `owner`; false when it cannot be read.
    bool Read(int owner, int packageId) {
        SimInstalledPackages_t row;
        const int rc = m_packages.GetOneRow(owner, packageId, row);
        if (rc == platform::db::DB_NODATA) {
            // Not installed (or removed since the list was read): nothing of it to show.
            m_log.DebugLvl(kShowFunction, 1, m_job, "Client [%d] has no installed package [%d]",
                           owner, packageId);
            return true;
        }
        if (rc != platform::db::DB_SUCCESS) {
            m_log.DebugLvl(kShowFunction, 0, m_job,
                           "Failed to read the installed package [%d] of client [%d]", packageId,
                           owner);
            readError = true;
            return false;
        }
        PackageLevel level;
        level.packageId = row.simPackageID;
        level.servicePack = _SPVersion(row.HighestSP, row.SPMinorVersion);
        level.additional = UpdateText(row.AdditionalPatches);
        level.missing = UpdateText(row.MissingPatches);
        if (row.HighestSP > highest.getMajorNum() ||
            (row.HighestSP == highest.getMajorNum() && row.SPMinorVersion > highest.getMinorNum()))
            highest = _SPVersion(row.HighestSP, row.SPMinorVersion);
        levels.push_back(std::move(level));
        return true;
    }

    // Reads the rows of `ids` in turn, up to the first that cannot be read.
    void ReadAll(int owner, const std::vector<int>& ids) {
        for (const int id : ids)
            if (!Read(owner, id))
                break;
    }

    std::vector<PackageLevel> levels;
    _SPVersion highest{0, 0};
    bool readError = false;

  private:
    QDInstalledPackages& m_packages;
    EvDebug& m_log;
    long m_job;
};

// The update lists of the text: the additional and missing updates of the packages at the
// highest service pack (of every package when none has one), and the packages below it.
struct UpdateLists {
    std::string additional;
    std::string missing;
    std::string missingFor;
    bool servicePackMissing = false;
};

UpdateLists CollectUpdateLists(const std::vector<PackageLevel>& levels, const _SPVersion& highest,
                               QDSimPackages& packageNames) {
    UpdateLists lists;
    for (const PackageLevel& level : levels) {
        if (highest.getMajorNum() < 1) {
            AppendToList(lists.additional, level.additional);
        } else if (!IsThirdPartyPackage(level.packageId) && level.servicePack < highest) {
            lists.servicePackMissing = true;
            std::string name;
            packageNames.GetPackageNameFromId(level.packageId, name);
            if (!name.empty())
                lists.missingFor += name + "; ";
        } else if (level.servicePack == highest) {
            AppendToList(lists.additional, level.additional);
            AppendToList(lists.missing, level.missing);
        }
    }
    return lists;
}

// One machine's section: its service pack, the packages that lack it, then its missing and its
// additional updates.
std::string MachineText(const _SPVersion& highest, const UpdateLists& lists) {
    std::string machine;
    if (highest.getMajorNum() >= 1) {
        machine = "ServicePack:" + highest.ToStr(false).substr(0, kMaxServicePackTextLength);
        if (lists.servicePackMissing)
            machine += " [Missing for " + lists.missingFor + "]";
        if (!lists.missing.empty())
            machine += ",MissingUpdates:," + lists.missing;
        if (!lists.additional.empty())
            machine += ",AdditionalUpdates:," + lists.additional;
    } else if (!lists.additional.empty()) {
        machine = "AdditionalUpdates:," + lists.additional;
    }
    return machine;
}

}  // namespace

bool CQDPatchesUpdateDBServer::GetUpdateInfo(int clientId, std::string& text, uint64_t simPackageId,
                                             bool skipNodeCheck) {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::GetUpdateInfo";
    const long job = static_cast<long>(m_jobId);
    bool isNode = false;
    if (!skipNodeCheck && !isHVNode(static_cast<uint64_t>(clientId), isNode)) {
        m_log.DebugLvl(kFunction, 0, job, "Failed to determine if [%d] is a HV node", clientId);
        return false;
    }
    // The text is built apart and appended only when every machine's part could be read: a
    // part that could not be read must not reach the console as "no updates".
    std::string built;
    bool complete = true;
    if (isNode) {
        std::vector<NodeDetails> nodes;
        GetHVNodesInfo(nodes);
        const int nodeCount = static_cast<int>(nodes.size());
        for (const NodeDetails& node : nodes) {
            if (!ShowUpdatesOnGui(node.m_clientId, built, simPackageId, nodeCount,
                                  node.m_shortName)) {
                complete = false;
                break;
            }
            built += ",";
        }
    } else {
        complete = ShowUpdatesOnGui(clientId, built, simPackageId, 1, std::string());
    }
    if (!complete) {
        m_log.DebugLvl(kFunction, 0, job,
                       "Failed to read the installed updates of client [%d]; no version string "
                       "was made",
                       clientId);
        return false;
    }
    text += built;
    m_log.DebugLvl(kFunction, 10, job, "Version string for client [%d] is [%s]", clientId,
                   text.c_str());
    return true;
}

bool CQDPatchesUpdateDBServer::ShowUpdatesOnGui(int clientId, std::string& text,
                                                uint64_t simPackageId, int nodeCount,
                                                std::string nodeName) {
    const long job = static_cast<long>(m_jobId);
    // Only reads: one consistent view of the client's records without the writer's turn.
    DBtran tran;
    const int started = tran.startReadTran();
    if (started != 0) {
        m_errorText = CZuString::Format("Failed to start transaction [{1}]", started);
        m_log.DebugLvl(kShowFunction, 0, job, "%s", m_errorText.c_str());
        return false;
    }
    QDInstalledPackages packages(&tran);
    QDSimPackages packageNames(&tran);

    bool isVirtual = false;
    if (IsThisUnixClient(clientId, kUnixAppTypeId, isVirtual, &tran) && isVirtual)
        m_log.DebugLvl(kShowFunction, 1, job, "Client [%d] is unix virtual client...", clientId);

    const QDClient client(clientId, &tran);
    int osId = 0;
    int releaseId = 0;
    int binarySetId = 0;
    client.getOperatingSystemId(osId);
    client.getReleaseId(releaseId, &tran);
    ClientProperties(clientId).getBinarySetID(binarySetId, &tran);
    int updateOsId = 0;
    bool isUnix = false;
    if (IsOlderRelease(releaseId))
        upd::db::GetOldOsIdFromBSId(m_log, binarySetId, updateOsId, isUnix);
    else
        upd::db::GetOsIdFromSimOrBSId(m_log, osId, updateOsId, binarySetId, isUnix, 1);

    InstalledLevels installed(packages, m_log, job);
    if (simPackageId != 0) {
        installed.Read(clientId, static_cast<int>(simPackageId));
    } else {
        std::vector<int> ids;
        if (packages.GetListOfInstalledPackages(clientId, ids) != 0) {
            m_log.DebugLvl(kShowFunction, 0, job,
                           "Failed to get list of installed packages for Client [%d]", clientId);
            tran.commitTran();
            return false;
        }
        installed.ReadAll(clientId, ids);
        bool isPhysicalNode = false;
        uint64_t virtualClientId = 0;
        if (isClusterPhysicalNode(static_cast<uint64_t>(clientId), isPhysicalNode, virtualClientId,
                                  &tran) &&
            isPhysicalNode) {
            const int virtualId = static_cast<int>(virtualClientId);
            std::vector<int> virtualIds;
            if (packages.GetListOfInstalledPackages(virtualId, virtualIds) != 0) {
                m_log.DebugLvl(kShowFunction, 0, job,
                               "Failed to get list of installed packages for Client [%d]",
                               virtualId);
                installed.readError = true;
            } else {
                installed.ReadAll(virtualId, virtualIds);
            }
        }
    }

    if (installed.readError) {
        m_log.DebugLvl(kShowFunction, 0, job,
                       "Failed to read the installed packages of client [%d]; its updates are "
                       "not shown",
                       clientId);
        tran.commitTran();
        return false;
    }

    UpdateLists lists = CollectUpdateLists(installed.levels, installed.highest, packageNames);
    SortUpdates(lists.additional);
    SortUpdates(lists.missing);
    if (releaseId > kLastReleaseWithoutNames) {
        if (!lists.additional.empty())
            LookupUpdateNames(lists.additional, releaseId, updateOsId, &tran);
        if (!lists.missing.empty())
            LookupUpdateNames(lists.missing, releaseId, updateOsId, &tran);
    }
    const std::string machine = MachineText(installed.highest, lists);

    if (nodeCount < 2) {
        text += machine;
    } else {
        if (!nodeName.empty())
            text += "Node : " + nodeName;
        text += machine.empty() ? std::string(" [No Updates]") : "," + machine + ",";
    }
    tran.commitTran();
    return true;
}

void CQDPatchesUpdateDBServer::SortUpdates(std::string& list) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::size_t end = comma == std::string::npos ? list.size() : comma;
        if (end > start)
            pieces.push_back(list.substr(start, end - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (pieces.size() <= 1)
        return;
    std::sort(pieces.begin(), pieces.end());
    pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
    list.clear();
    for (const std::string& piece : pieces) list += piece + ",";
}

bool CQDPatchesUpdateDBServer::IsThisUnixClient(int clientId, int appTypeId, bool& isVirtual) {
    return IsThisUnixClient(clientId, appTypeId, isVirtual, nullptr);
}

bool CQDPatchesUpdateDBServer::IsThisUnixClient(int clientId, int appTypeId, bool& isVirtual,
                                                DBtran* tran) {
    GetPatchInfo cursor(tran);
    cursor.setValues(clientId, appTypeId);
    if (getOneRow(&cursor, false, -1, 0) != platform::db::DB_SUCCESS)
        return false;
    if (ClientProperties(clientId).isVirtualClient(isVirtual, tran) != 0) {
        m_log.DebugLvl("CQDPatchesUpdateDBServer::IsThisUnixClient", 0, static_cast<long>(m_jobId),
                       "isVirtualClient failed.");
        isVirtual = false;
    }
    return true;
}
