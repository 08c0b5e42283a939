// Service-pack and cumulative-pack folders of a media root: recognising them by name, the
// folder-structure reader of a version, collecting stale folders and the sides whose database
// records go with them, and deleting the collected folders.
#include <sys/stat.h>

#include <cerrno>
#include <regex>

#include "platform/base/CZuString.h"
#include "platform/base/FXErrorUtil.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/fs/CZuFile.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/msg/classes/UpdatePatchesCacheHierarchy.h"
#include "platform/suite/media/FolderLayout.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/SPVersion.h"
#include "src/shared/cachelayout/SideFolder.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/records/RetrievalRecords.h"
#include "src/shared/text/DecimalText.h"

namespace nPatchDownload {

namespace {

// Passing a null pointer to %s is undefined, so the log gets a readable word instead.
const char* OrNull(const char* text) {
    return text != nullptr ? text : "NULL";
}

// Null arguments of a walk callback: logged, and the walk ends with this error.
CZuError InvalidInput(EvDebug& log, const char* function, const char* parent, const char* name) {
    log.DebugLvl(function, 0, "At lease one input param [%s], [%s] or context is empty.",
                 OrNull(parent), OrNull(name));
    return FXErrorUtil::ErrorHResult(PATCH_STATUS_INVALID_INPUT, "Invalid input param detected.",
                                     FX_LOCATION);
}

// The pattern is compiled once, on first use, and shared by later calls. Each number is 0 or
// starts with a nonzero digit: "SP2_123_R4" and "sp2_123_r4" match, "SP02_123_R4" does not.
// VersionOfFolder cuts names by position and depends on this exact shape.
const std::regex& ServicePackFolderPattern() {
    static const std::regex pattern("^SP([1-9][0-9]*|0)_([1-9][0-9]*|0)_R([1-9][0-9]*|0)$",
                                    std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

// Matches "CU12" and "cu12" but neither "CU012" nor "CU12_old". The two-letter prefix is what lets
// matchCUFolders read the number from the third character on.
const std::regex& CumulativePackFolderPattern() {
    static const std::regex pattern("^CU([1-9][0-9]*|0)$",
                                    std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

// The version of service pack 0: asks a reader for its own version's folders.
FullVersion ReadersOwnVersion() {
    return FullVersion(_SPVersion(0));
}

// The two texts by which a side is logged, "[<version>:<OS name>]".
struct SideLogTexts {
    std::string version;
    // Not owned: this is the pointer returned by GetUpdateOSNameFromID, so the struct is meant for
    // logging straight away and not for keeping.
    const char* osName;
};

SideLogTexts SideLogText(const tRetrievalSide& side, int format) {
    return {side.version.formatted_str(format),
            CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(side.osId), false)};
}

// A media version from the name of a service-pack folder, "SP<n>_<transaction>_R<revision>".
bool VersionOfFolder(EvDebug& log, const std::string& name, const FullVersion& reference,
                     FullVersion& candidate) {
    // Carries the callback's name, so these messages appear in the log together with those of the
    // walk that called it.
    static const char* const kFunction = "servicePackNameMatch";
    // The name must already have matched ServicePackFolderPattern, which guarantees exactly two
    // underscores. In "SP2_123_R4" they stand at 3 and 7, so the parts are "SP2", then the three
    // characters from 4, "123", and from 9 on, past the "R", "4".
    const size_t first = name.find('_');
    const size_t last = name.rfind('_');
    const std::string servicePack = name.substr(0, first);
    int64_t transactionId = 0;
    int64_t revision = 0;
    // The pattern allows any number of digits, so a well-formed name can still hold a number too
    // large for 64 bits. `candidate` is not touched in that case.
    if (!ParseCacheNumber(name.substr(first + 1, last - first - 1), transactionId) ||
        !ParseCacheNumber(name.substr(last + 2), revision)) {
        log.DebugLvl(kFunction, 0, "Numbers of SP folder [%s] are out of range", name.c_str());
        return false;
    }
    // A folder name carries no release or build, so both are taken from the reference version. The
    // transaction id and revision from the name are set separately afterwards.
    CPatchInstallCommon::SetMediaVer(candidate,
                                     static_cast<int>(reference.Get(FullVersion::eRelease)),
                                     static_cast<int>(reference.Get(FullVersion::eBuild)),
                                     _SPVersion(servicePack, std::string(), 0, 0, 0));
    candidate.Set(FullVersion::eSPTransactionId, transactionId);
    candidate.Set(FullVersion::eRevision, revision);
    log.DebugLvl(kFunction, 8, "SP is [%s], transId is [%d] and revId is [%d]", servicePack.c_str(),
                 static_cast<int>(transactionId), static_cast<int>(revision));
    return true;
}

}  // namespace

// Walk callback that sorts the service-pack folders of a media root around a current version.
// `context` must point to a tRetrievalVersion whose `current` is already set, since candidates are
// built from it and compared with it. Entries that do not fit are passed over with success so that
// the walk goes on; only null arguments end it.
CZuError CPatchInstallCommon::servicePackNameMatch(const char* parent, const char* name,
                                                   bool isFolder, void* context) {
    static const char* const kFunction = "servicePackNameMatch";
    if (!isFolder) {
        return CZuError::Success();
    }
    EvDebug log;
    if (parent == nullptr || name == nullptr || context == nullptr) {
        return InvalidInput(log, kFunction, parent, name);
    }
    log.DebugLvl(kFunction, 8, "Walking thourgh folder [%s\\%s]", parent, name);
    if (!std::regex_match(name, ServicePackFolderPattern())) {
        log.DebugLvl(kFunction, 8, "Current folder [%s] is not an SP folder", name);
        return CZuError::Success();
    }
    log.DebugLvl(kFunction, 8, "Found matching SP folder [%s]", name);
    auto* walk = static_cast<tRetrievalVersion*>(context);
    FullVersion candidate;
    // A folder whose numbers do not fit is skipped as if it had not matched, so one odd name does
    // not stop the search.
    if (!VersionOfFolder(log, name, walk->current, candidate)) {
        return CZuError::Success();
    }
    const int kind = FullVersion::eCompareSPTransaction;
    const int format = FullVersion::eFormatReleaseSPTransaction;
    // `previous` climbs towards `current` from below, whatever order the folders arrive in. If the
    // versions differ only in transaction id, with current 50 and previous 20, a folder of 30
    // becomes previous and a later one of 25 changes nothing there. A folder of 60 is not below
    // current, so it is compared with `latest` instead.
    if (candidate.Compare(walk->current, kind) < 0 && candidate.Compare(walk->previous, kind) > 0) {
        log.DebugLvl(kFunction, 8, "Found current SP [%s] and replace old one [%s] for previous SP",
                     candidate.formatted_str(format).c_str(),
                     walk->previous.formatted_str(format).c_str());
        walk->previous = candidate;
    } else if (candidate.Compare(walk->latest, kind) > 0) {
        log.DebugLvl(kFunction, 8, "Found current SP [%s] and replace old one [%s] for latest SP",
                     candidate.formatted_str(format).c_str(),
                     walk->latest.formatted_str(format).c_str());
        walk->latest = candidate;
    }
    // Every folder that parsed is listed, including the current version itself and those that
    // became neither previous nor latest.
    walk->versions.push_back(candidate);
    return CZuError::Success();
}

// Walk callback that collects cumulative-pack numbers. `context` must point to a
// std::set<uint32_t>; as in servicePackNameMatch, unsuitable entries return success to keep the
// walk going.
CZuError CPatchInstallCommon::matchCUFolders(const char* parent, const char* name, bool isFolder,
                                             void* context) {
    static const char* const kFunction = "matchCUFolders";
    if (!isFolder) {
        return CZuError::Success();
    }
    EvDebug log;
    if (parent == nullptr || name == nullptr || context == nullptr) {
        return InvalidInput(log, kFunction, parent, name);
    }
    log.DebugLvl(kFunction, 8, "Walking thourgh folder [%s\\%s]", parent, name);
    if (!std::regex_match(name, CumulativePackFolderPattern())) {
        log.DebugLvl(kFunction, 8, "Current folder [%s] is not an CU folder", name);
        return CZuError::Success();
    }
    log.DebugLvl(kFunction, 8, "Found matching Maintenance Release folder [%s]", name);
    uint32_t number = 0;
    // Skips the two letters the pattern has just confirmed: "CU12" leaves "12". A number beyond 32
    // bits is logged and passed over.
    if (!ParseCacheNumber(std::string(name + 2), number)) {
        log.DebugLvl(kFunction, 0, "Number of CU folder [%s] is out of range", name);
        return CZuError::Success();
    }
    log.DebugLvl(kFunction, 8, "Found CU [%d]", static_cast<int>(number));
    // The set keeps numbers sorted and single, so "CU3" and "cu3" on a case-sensitive file system
    // yield one entry.
    static_cast<std::set<uint32_t>*>(context)->insert(number);
    return CZuError::Success();
}

// Builds a folder-structure reader for one version from the default local cache layout. On success
// the caller owns `reader` and must either hand it to a side map or release it with
// DestroyFolderStructReader; on failure `reader` is left unchanged.
bool CPatchInstallCommon::constructFSObject(const FullVersion& version,
                                            QDInstallCommonUtils::IFolderStruct*& reader,
                                            const std::string& mediaRoot, EvDebug* log) {
    static const char* const kFunction = "constructFSObject";
    EvDebug ownLog;
    EvDebug& out = log != nullptr ? *log : ownLog;
    const std::string xml = QDInstallCommonUtils::IFolderStruct::GetDefaultLocalCacheStruct(true);
    UpdatePatches::CacheHierarchy hierarchy;
    if (XMLDecoder::unSerialize(xml, hierarchy) != 0) {
        out.DebugLvl(kFunction, 0, "Failed to unserialize XML: [%s]", xml.c_str());
        return false;
    }
    // Values for the variables of the layout. VERSION comes from the current release rather than
    // from `version`, while the service pack, transaction, revision and pack number all come from
    // `version`.
    std::map<std::string, std::string> variables{
        {"MEDIAROOT", mediaRoot},
        {"VERSION",
         std::to_string(ConvertSimReleaseIdToReleaseNum(platform::base::kCurrentRelease))},
        {"SPMAJOR", version.GetStr(FullVersion::eSPMajor)},
        {"TRANSACTIONID", version.GetStr(FullVersion::eSPTransactionId)},
        {"REVISIONID", version.GetStr(FullVersion::eRevision)},
        {"CUNUMBER", version.GetStr(FullVersion::eUPNumber)},
    };
    // Kept apart from `reader` so that the caller's pointer changes only once the reader is
    // complete.
    QDInstallCommonUtils::IFolderStruct* made = nullptr;
    const int status = CreateFolderStructReader(made, log, &hierarchy, variables, version, "/");
    if (status != 0) {
        out.DebugLvl(kFunction, 0, "Failed in initializing folder structure reader with error [%d]",
                     status);
        return false;
    }
    reader = made;
    return true;
}

// Records a side for each supported OS whose folder exists under the reader's version. The return
// value decides ownership: true means at least one map entry now holds `reader`, false means none
// was added and the caller still has to release it.
bool CPatchInstallCommon::AddAllSubOSesToDelete(const FullVersion& version,
                                                QDInstallCommonUtils::IFolderStruct* reader,
                                                tSideRemovalMap& sides) {
    static const char* const kFunction = "AddAllSubOSesToDelete";
    EvDebug log;
    if (reader == nullptr) {
        log.DebugLvl(kFunction, 0, "Input folder struct object is empty, continuing");
        return false;
    }
    bool added = false;
    std::map<int32_t, std::string> oses;
    GetAllSupportedOSesMap(oses);
    for (const auto& [osId, osName] : oses) {
        // The reader was built for the version being removed, so it is asked for its own version's
        // folder and `version` is not passed again.
        const std::string path = upd::cachelayout::SideFolder(*reader, osName, ReadersOwnVersion());
        if (path.empty()) {
            log.DebugLvl(kFunction, 0, "Cannot get sub OS binary folder of OS [%s], continuing",
                         osName.c_str());
            continue;
        }
        if (!IsFolderExisted(path)) {
            log.DebugLvl(kFunction, 8, "OS folder [%s] does not exist, continuing..", path.c_str());
            continue;
        }
        const tRetrievalSide side{osId, version, {}};
        const SideLogTexts text = SideLogText(side, FullVersion::eFormatSPAndUpdatePack);
        // An entry that is already there keeps its reader; overwriting it would drop the map's
        // pointer to the earlier one.
        if (sides.count(side) == 0) {
            log.DebugLvl(kFunction, 0, "Adding Side [%s:%s] to DB removal list",
                         text.version.c_str(), text.osName);
            // Several sides can share this one pointer: three OS folders give three entries with
            // the same reader. Whoever empties the map must release each distinct reader once, not
            // once per entry.
            sides[side] = reader;
            added = true;
        } else {
            log.DebugLvl(kFunction, 0, "Side [%s:%s] already exists in delete list, skipping it",
                         text.version.c_str(), text.osName);
        }
    }
    return added;
}

// Queues a service pack for removal: its folder goes to `folders`, its sides to `sides`. Nothing
// is deleted here. False means that no reader could be built, and then neither list has changed.
bool CPatchInstallCommon::addSPToDelete(const FullVersion& version,
                                        std::vector<std::string>& folders, tSideRemovalMap& sides,
                                        const std::string& mediaRoot, EvDebug* log) {
    static const char* const kFunction = "addSPToDelete";
    EvDebug ownLog;
    EvDebug& out = log != nullptr ? *log : ownLog;
    QDInstallCommonUtils::IFolderStruct* reader = nullptr;
    if (!constructFSObject(version, reader, mediaRoot, log)) {
        out.DebugLvl(kFunction, 0, "Failed to create folder struct object");
        return false;
    }
    // The path has to be fetched before the sides are added, because the reader may be destroyed
    // at the end. The folder is not checked for existence; DeleteStaleFolders accepts one that is
    // absent.
    const std::string folder = reader->GetFolderPath(platform::layout::kServicePackFolder,
                                                     std::string(), ReadersOwnVersion(), false);
    if (folder.empty()) {
        out.DebugLvl(kFunction, 0, "Cannot get the folder of version [%s], continuing",
                     version.formatted_str(FullVersion::eFormatFolderName).c_str());
    } else {
        out.DebugLvl(kFunction, 0, "Adding folder [%s] to deletion list", folder.c_str());
        folders.push_back(folder);
    }
    out.DebugLvl(kFunction, 0, "Adding all OSes of Side [%s] to DB removal list",
                 version.formatted_str(FullVersion::eFormatFolderName).c_str());
    // With no new side the map does not hold this reader, so it is released here. Once a side was
    // added it must stay alive, as the map still points to it.
    if (!AddAllSubOSesToDelete(version, reader, sides)) {
        out.DebugLvl(kFunction, 8, "The folder struct object is not used by anyone, deleting it.");
        DestroyFolderStructReader(reader);
    }
    return true;
}

// Queues one cumulative pack for a single side, where addSPToDelete covers all OSes of a version.
// The folder is queued before the reader is built, so a false result can still leave a new entry
// in `folders`.
bool CPatchInstallCommon::addCUToDelete(const tRetrievalSide& side,
                                        std::vector<std::string>& folders, tSideRemovalMap& sides,
                                        const std::string& mediaRoot, const std::string& cuRoot,
                                        EvDebug* log) {
    static const char* const kFunction = "addCUToDelete";
    EvDebug ownLog;
    EvDebug& out = log != nullptr ? *log : ownLog;
    const std::string folder =
        CZuString::Format("{1}/CU{2}", cuRoot, side.version.Get(FullVersion::eUPNumber)).str();
    // Only the folder depends on this check. The side is recorded below even when the folder is
    // already gone, so its database records can still be removed.
    if (IsFolderExisted(folder)) {
        out.DebugLvl(kFunction, 0, "Adding CU folder [%s] to deletion list", folder.c_str());
        folders.push_back(folder);
    }
    QDInstallCommonUtils::IFolderStruct* reader = nullptr;
    if (!constructFSObject(side.version, reader, mediaRoot, log)) {
        out.DebugLvl(kFunction, 0, "Failed to create folder struct object");
        return false;
    }
    const SideLogTexts text = SideLogText(side, FullVersion::eFormatSPAndUpdatePack);
    // Either the map takes the new reader or it is destroyed at once, so no path loses it. Sides
    // of the same pack name the same folder, which can put it in `folders` more than once.
    if (sides.count(side) == 0) {
        out.DebugLvl(kFunction, 0, "Adding Side [%s:%s] to DB deletion list for CU",
                     text.version.c_str(), text.osName);
        sides[side] = reader;
    } else {
        out.DebugLvl(kFunction, 0, "Current CU Side [%s:%s] is already in the DB deletion list",
                     text.version.c_str(), text.osName);
        DestroyFolderStructReader(reader);
    }
    return true;
}

// Tries every folder even after a failure. On return `folders` holds just those that could not be
// deleted, ready for another attempt, and the result is the status of the first failure, or 0.
uint32_t CPatchInstallCommon::DeleteStaleFolders(std::vector<std::string>& folders) {
    static const char* const kFunction = "DeleteStaleFolders";
    EvDebug log;
    uint32_t result = 0;
    std::vector<std::string> failed;
    for (const std::string& folder : folders) {
        log.DebugLvl(kFunction, 0, "Deleting folder [%s]", folder.c_str());
        // A folder listed twice, or one that was never there, is as deleted as it can be.
        struct stat info {};
        // Lstat looks at the entry itself, so a symbolic link whose target is missing still counts
        // as present and goes on to deletion. Only ENOENT means gone; any other error leaves it to
        // DeleteDirectories to report.
        const bool gone = CZuFile::Lstat(folder.c_str(), &info).GetErrorCode() == ENOENT;
        const uint32_t status = gone ? 0 : DeleteDirectories(folder);
        if (status == 0) {
            log.DebugLvl(kFunction, 8, "Successfully deleted folder [%s]", folder.c_str());
            continue;
        }
        log.DebugLvl(kFunction, 0, "Cannot delete folder [%s]", folder.c_str());
        failed.push_back(folder);
        // Later failures do not replace the first status: results of 0, 13 and 39 return 13, with
        // the last two folders kept.
        if (result == 0) {
            result = status;
        }
    }
    // Replaced only after the loop, which is still iterating over `folders` until then.
    folders = std::move(failed);
    return result;
}

}  // namespace nPatchDownload
