// Hotfix lists: the hotfixes of the hotfix list file kept per update operating system, the
// download records of one operating system's hotfixes, the binary-set map they are sorted by, and
// whether the database knows an update.
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/CZuString.h"
#include "platform/base/PatchStatus.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/UpdatePatchesDownloadLists.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "src/db/procedures/download/PatchGetUpdateStatus.h"
#include "src/db/tables/PatchUpdateOS.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/download/datamanager/DataManagerSupport.h"
#include "src/download/datamanager/RelativeName.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {
namespace {

constexpr const char* kVisibilityParameter = "Patch Visibility Level";

// The last visibility level read from the global parameter, shared by every manager of the
// process (managers on different threads read and write it, hence atomic). 0 until one is read.
std::atomic<int> nLocalVisibilityFlag{0};

using HotfixMap = std::map<uint32_t, std::list<UpdatePatches::HotfixListEntry>>;

// Gives a version field as a signed int, the type in which the transaction ids are compared below.
int Field(const FullVersion& v, int field) {
    return static_cast<int>(v.Get(field));
}

}  // namespace

// Loads the list in one pass: each entry has to get past the transaction id, operating system,
// visibility, path and duplicate checks, in that order. Results gather in local maps and are moved
// into m_updatesConfig only at the end, where GetUpdatesList reads them.
uint32_t CPatchDataManagerHV::GetAllUpdatesList(const std::string& hotfixListFile,
                                                uint64_t checksum, uint64_t& count,
                                                const FullVersion& version, bool useVisibility) {
    static const char* const kFn = "GetAllUpdatesList";
    if (useVisibility) {
        int level = 0;
        // When the parameter cannot be read, the level stored by an earlier call stays in force,
        // or 0 if there was none.
        if (QDGlobalParam::get(kVisibilityParameter, level) == 0) {
            nLocalVisibilityFlag.store(level);
            m_sink.Debug(kFn, "Local visibility flag is set to [0x%x]",
                         static_cast<unsigned>(level));
        }
    }
    // One value for the whole load, whatever other managers store meanwhile.
    const int localVisibility = nLocalVisibilityFlag.load();
    // The checksum identifies the loaded file; when it matches, neither the file nor the operating
    // system map is read again.
    if (checksum == m_updatesConfig.checksum) {
        m_sink.DebugLvl(kFn, 10,
                        "Hotfix configuration file with checksum [%llu] is already loaded.",
                        static_cast<unsigned long long>(checksum));
        return PATCH_STATUS_OK;
    }
    m_sink.DebugLvl(kFn, 8,
                    "Input hotfix configuration file has checksum [%llu] which is different from "
                    "the current one [%llu]. Reload the file.",
                    static_cast<unsigned long long>(checksum),
                    static_cast<unsigned long long>(m_updatesConfig.checksum));
    std::string text;
    const uint32_t read = CPatchInstallCommon::ReadWholeFile(hotfixListFile, text);
    // A file that cannot be read or parsed returns before m_updatesConfig is touched, so the list
    // loaded earlier stays in use.
    if (read != PATCH_STATUS_OK) {
        m_sink.Debug(kFn, "Failed to open file [%s] with error [%d]", hotfixListFile.c_str(),
                     static_cast<int>(read));
        return read;
    }
    UpdatePatches::HotfixList list;
    if (list.unserialize(text) != 0) {
        m_sink.Debug(kFn, "Failed to unserialize hotfix configuration XML.");
        return PATCH_STATUS_FAILED;
    }
    const auto* entries = list.GetObjectList(UpdatePatches::HotfixList::kHotfixes);
    // An empty list is a valid result, not an error. Version and checksum are stored after the
    // clearing, so the next call with this checksum stops at the check above instead of parsing
    // the file again.
    if (entries == nullptr || entries->empty()) {
        m_sink.Debug(kFn,
                     "There is no hotfix section in the hotfix list or hotfix section is emtpy.");
        m_updatesConfig.Clear();
        m_updatesConfig.version = version;
        m_updatesConfig.checksum = checksum;
        return PATCH_STATUS_OK;
    }
    // Needed before the loop, which finds each hotfix's operating system through this map. On
    // failure the earlier list is dropped as well.
    if (!PopulateBianrySetIdToNewUpdateOSIdMap()) {
        m_sink.Debug(kFn, "Failed to populate update os Id map.");
        m_updatesConfig.Clear();
        return PATCH_STATUS_DB_ERROR;
    }

    // A new list replaces the loaded one whole: the lists are built afresh, never appended to
    // what an earlier file left.
    HotfixMap kept;
    std::map<uint32_t, std::vector<std::string>> refused;
    uint64_t keptCount = 0;
    for (const CNMessageBase& item : *entries) {
        const UpdatePatches::HotfixListEntry entry(item);
        using E = UpdatePatches::HotfixListEntry;
        const std::string name = entry.GetStringOr(E::kName);
        // The threshold is the maintenance release's transaction id when it is above 0, otherwise
        // the service pack's. With 120 and 80, a hotfix numbered 100 is skipped and 121 is kept;
        // with 0 and 80, the hotfix numbered 100 is kept.
        int threshold = Field(version, FullVersion::eUPTransactionId);
        if (threshold > 0) {
            m_sink.DebugLvl(kFn, 2, "Using CU's transaction Id [%d]", threshold);
        } else {
            threshold = Field(version, FullVersion::eSPTransactionId);
            m_sink.DebugLvl(kFn, 2,
                            "Input Version [%s] does not have CU Tran set, using DVD's transaction "
                            "Id [%d]",
                            version.formatted_str(FullVersion::eFormatSPAndUpdatePack).c_str(),
                            threshold);
        }
        const int transactionId = static_cast<int>(entry.GetIntOr(E::kTransactionId, 0));
        // An equal id is skipped too: only hotfixes strictly newer than the threshold are kept. An
        // entry without an id, read as 0, cannot be compared and goes on to the next checks.
        if (transactionId != 0) {
            if (transactionId <= threshold) {
                m_sink.DebugLvl(kFn, 2,
                                "Current update [%s] has transaction Id [%d] lower than CU/SP's "
                                "[%d], skipping download it",
                                name.c_str(), transactionId,
                                Field(version, FullVersion::eSPTransactionId));
                continue;
            }
        } else {
            m_sink.DebugLvl(kFn, 2, "Transaction Id for update [%s] is not set, skipping the check",
                            name.c_str());
        }
        const int binarySetId = static_cast<int>(entry.GetIntOr(E::kBinarySetId, 0));
        // Looked up with find, because operator[] would add an entry for every unknown binary set.
        // An unknown set gives 0, which the range check below rejects.
        const auto mapped = m_binarySetToNewUpdateOSId.find(binarySetId);
        const int osId = mapped == m_binarySetToNewUpdateOSId.end() ? 0 : mapped->second;
        m_sink.DebugLvl(kFn, 10, "Found update OS Id [%d] using binary set Id [%lu]", osId,
                        static_cast<unsigned long>(binarySetId));
        if (osId < 1 || osId > 34) {
            m_sink.Debug(kFn, "Current OS Id [%d] is not supported, continuing.", osId);
            continue;
        }
        const int visibility = static_cast<int>(entry.GetIntOr(E::kVisibilityFlag, 0));
        // An entry with flag 0 passes at any level; other flags must equal the local level
        // exactly. At local level 2, entries flagged 0 and 2 stay and one flagged 1 is skipped.
        // Without `useVisibility` the flag is not looked at.
        if (useVisibility && visibility != 0 && visibility != localVisibility) {
            m_sink.DebugLvl(kFn, 2, "Skip update [%s] with visibility flag [%d], local flag [%d]",
                            name.c_str(), visibility, localVisibility);
            continue;
        }
        // The name becomes a path below the operating system's updates folder.
        std::string why;
        // A refused name is remembered under its operating system, and GetUpdatesList then lists
        // nothing for that system. Entries skipped by the earlier checks never get here, so their
        // names cannot block a system.
        if (!datamanager::IsRelativeBelow(name, why)) {
            m_sink.Debug(kFn, "Refusing update [%s]: %s", name.c_str(), why.c_str());
            refused[static_cast<uint32_t>(osId)].push_back(name);
            continue;
        }
        // The list for a system is created only after the skips above, so a system present in
        // `kept` has at least one hotfix.
        auto& forOS = kept[static_cast<uint32_t>(osId)];
        bool duplicate = false;
        // Names are compared within one operating system only; the same name under two systems is
        // kept for both, as their folders differ.
        for (const auto& earlier : forOS)
            duplicate = duplicate || earlier.GetStringOr(E::kName) == name;
        if (duplicate) {
            // One download record per file: a second one would have two workers write one path.
            m_sink.Debug(kFn, "Update [%s] is listed twice for OS Id [%d], keeping the first",
                         name.c_str(), osId);
            continue;
        }
        forOS.push_back(entry);
        ++keptCount;
    }
    m_sink.DebugLvl(kFn, 2, "Successfully filled hotfix map");
    // List, refused names, version and checksum change together once the whole file has been gone
    // through. The checksum must stand for exactly these lists, because a later call with the same
    // one relies on them without reading the file.
    m_updatesConfig.hotfixes = std::move(kept);
    m_updatesConfig.refused = std::move(refused);
    m_updatesConfig.version = version;
    m_updatesConfig.checksum = checksum;
    count = keptCount;
    return PATCH_STATUS_OK;
}

// Turns the hotfixes kept by GetAllUpdatesList into download records, so that load has to come
// first. Records are added behind whatever `files` already holds.
uint32_t CPatchDataManagerHV::GetUpdatesList(int osId, std::vector<UpdatePatches::BinaryV11>& files,
                                             std::set<int> /*packageIds*/) {
    // A list that names a file outside the updates folder for the OS cannot be taken whole for
    // it: its updates are not listed at all, so that nothing counts them as complete.
    const auto refused = m_updatesConfig.refused.find(static_cast<uint32_t>(osId));
    if (refused != m_updatesConfig.refused.end() && !refused->second.empty()) {
        m_sink.Debug("GetUpdatesList",
                     "Updates of OSId [%d] cannot be listed: the hotfix list names [%s], which "
                     "leads out of the updates folder",
                     osId, refused->second.front().c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    const auto found = m_updatesConfig.hotfixes.find(static_cast<uint32_t>(osId));
    // No hotfix for the system is a success with nothing appended, unlike the refused case above.
    if (found == m_updatesConfig.hotfixes.end()) {
        m_sink.DebugLvl("GetUpdatesList", 2, "Not updates with OSId [%d] found.", osId);
        return PATCH_STATUS_OK;
    }
    // Builds the folder shared by the system's hotfixes: the system's name, then the release and
    // build, then "Updates". The release part is left out when the loaded version has release 0,
    // giving "<system>/Updates/<name>".
    std::string prefix =
        CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(osId), false);
    const FullVersion& loaded = m_updatesConfig.version;
    if (loaded.Get(FullVersion::eRelease) != 0)
        prefix += "/" + loaded.formatted_str(FullVersion::eFormatReleaseBuild);
    prefix += "/Updates/";
    for (const UpdatePatches::HotfixListEntry& entry : found->second) {
        using E = UpdatePatches::HotfixListEntry;
        const std::string name = entry.GetStringOr(E::kName);
        UpdatePatches::BinaryV11 record;
        record.SetString(UpdatePatches::BinaryV11::kChecksum, entry.GetStringOr(E::kChecksum));
        record.SetString(UpdatePatches::BinaryV11::kName, name);
        // Joining is plain concatenation, which relies on the name having passed the relative path
        // check at load time.
        record.SetString(UpdatePatches::BinaryV11::kPath, prefix + name);
        record.SetString(UpdatePatches::BinaryV11::kOSText, std::to_string(osId));
        files.push_back(record);
    }
    return PATCH_STATUS_OK;
}

// Fills the map from binary set to update operating system once per manager. An empty map counts
// as not loaded, so the table is queried again on the next call.
bool CPatchDataManagerHV::PopulateBianrySetIdToNewUpdateOSIdMap() {
    static const char* const kFn = "PopulateBianrySetIdToNewUpdateOSIdMap";
    if (!m_binarySetToNewUpdateOSId.empty()) {
        m_sink.DebugLvl(kFn, 10, "Update OS Id map is already generated.");
        return true;
    }
    PatchUpdateOS table(nullptr);
    table.setOrderBy("BinarySetID ASC");
    int rc = table.openCursor();
    // No data at opening is not a failure: the loop is skipped and the map stays empty, after
    // which the load finds no supported system for its entries.
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
        m_sink.Debug(kFn, "Failed to open query on update os with error [%d:%s]", rc,
                     table.getErrorStr(rc).c_str());
        return false;
    }
    bool result = true;
    // Left through one of the breaks inside; only the end of the data or a fetched row leaves
    // `result` true.
    while (rc == platform::db::DB_SUCCESS) {
        rc = table.fetchCursor(false);
        if (rc == platform::db::DB_NODATA) {
            m_sink.DebugLvl(kFn, 10, "No more data for update os");
            break;
        }
        if (rc != platform::db::DB_SUCCESS) {
            m_sink.Debug(kFn, "Failed to retrive update os with error [%d:%s]", rc,
                         table.getErrorStr(rc).c_str());
            result = false;
            break;
        }
        const PatchUpdateOS_t* row = table.getDataPtr();
        if (row == nullptr) {
            m_sink.Debug(kFn, "Failed to retrieve valid data from updates info table");
            break;
        }
        // Assignment overwrites, so if a binary set occurs in several rows, the last one fetched
        // counts.
        m_binarySetToNewUpdateOSId[row->BinarySetID] = row->NewUpdateOSID;
        m_sink.DebugLvl(kFn, 10, "Successfully map binary set Id [%d] to new udpate os Id [%d]",
                        row->BinarySetID, row->NewUpdateOSID);
    }
    // A partly filled map has to go: the check at the top would take it for complete, and hotfixes
    // of the missing binary sets would be skipped as unsupported from then on.
    if (!result) {
        m_sink.Debug(kFn, "Clear update os map");
        m_binarySetToNewUpdateOSId.clear();
    }
    // Reached after a fetch failure as well, because the loop breaks instead of returning and so
    // the cursor is closed either way.
    table.closeCursor();
    return result;
}

// Asks the procedure about one update name under one version. `exists` is false from the start, so
// it also reads false when the query fails; the status tells the two cases apart.
uint32_t CPatchDataManagerHV::IsUpdateExistingInDB(const std::string& updateName,
                                                   const FullVersion& version, bool& exists,
                                                   int value) {
    exists = false;
    PatchGetUpdateStatus statement(nullptr);
    // The release is converted to the id the procedure expects, while the other fields go in as
    // they are. The transaction id is the service pack's, not the maintenance release's.
    statement.setValues(
        CPatchInstallCommon::ConvertReleaseNumToSimReleaseId(Field(version, FullVersion::eRelease)),
        Field(version, FullVersion::eBuild), Field(version, FullVersion::eSPMajor),
        Field(version, FullVersion::eSPMinor), Field(version, FullVersion::eSPTransactionId),
        updateName.c_str(), value);
    // This text only completes the "Failed to ..." log line of ReadOneRow.
    const std::string action =
        CZuString::Format("get update status using SP version [{1}] and name [{2}]",
                          version.formatted_str(FullVersion::eFormatFolderName), updateName)
            .str();
    // The procedure is expected to return a row in either case, so a missing row is a database
    // error and not an unknown update.
    if (datamanager::ReadOneRow(statement, true, m_sink, "IsUpdateExistingInDB", action) !=
        PATCH_STATUS_OK)
        return PATCH_STATUS_DB_ERROR;
    // The answer is in the row's column, where a value above 0 means the update is known.
    exists = statement.getDataPtr()->oIsUpdateExist > 0;
    return PATCH_STATUS_OK;
}

}  // namespace nPatchDownload
