// The files that a cache must hold for one client's binary set and packages, unit by unit: the
// service pack, the loose updates and the cumulative update packs of one release and OS, each
// with the checksum the file must have. Names are relative to the folder the list describes.
#include <sys/stat.h>

#include <map>
#include <regex>

#include "platform/fs/CZuDirectory.h"
#include "platform/fs/CZuFile.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/msg/classes/UpdatePatchesInstallMaps.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

// A configuration-files object read here is of any of the three kinds, which hold their files at
// one position.
static_assert(int{UpdatePatches::UpdateConfigFiles::kFiles} ==
                  int{UpdatePatches::UpdatePackConfigFiles::kFiles} &&
              int{UpdatePatches::UpdateConfigFiles::kFiles} ==
                  int{UpdatePatches::ServicePackConfigFiles::kFiles});

namespace {

using UpdatePatches::File;

// Copies `working` to `output`, each name once (the first wins, in order of first appearance).
// With `dropUnavailable`, entries whose checksum is not available (unset) are left out; a
// checksum "0" is a real value (the CRC of an empty file) and is kept.
void CopyUnique(const std::vector<File>& working, std::vector<File>& output, bool dropUnavailable) {
    std::map<std::string, std::string> taken;
    // An entry skipped for lack of a checksum never reaches `taken`, so it does not claim its
    // name: a later entry with the same name and a checksum still gets into the output.
    for (const File& f : working) {
        if (dropUnavailable && !f.isSet(File::kChecksum)) {
            continue;
        }
        const std::string name = f.GetStringOr(File::kName);
        // emplace inserts only when the name is new, and `second` tells whether it did. Given
        // "a.dll" with "11" and then "a.dll" with "22", only the first is copied. Names are
        // compared as exact text, so letter case and the kind of slash matter. Entries already in
        // `output` are neither cleared nor compared with.
        if (taken.emplace(name, f.GetStringOr(File::kChecksum)).second) {
            output.push_back(f);
        }
    }
}

std::vector<File> ConfigFilesOf(const CNMessageBase* configFiles) {
    std::vector<File> files;
    // A null object yields an empty list, so callers can loop over the result of GetObject without
    // a test of their own. Reading through the UpdateConfigFiles position for the other two kinds
    // relies on the static_assert at the top.
    if (configFiles != nullptr) {
        configFiles->GetObjectList(UpdatePatches::UpdateConfigFiles::kFiles, files);
    }
    return files;
}

File MakeFile(const std::string& name, const File& from) {
    // Starting from a copy carries over the checksum and whether it is set at all. Building a new
    // File from the name alone would lose that difference, which CopyUnique depends on.
    File file(from);
    file.SetString(File::kName, name);
    return file;
}

std::string Slashes(std::string text) {
    // UnixPath works in place. The by-value parameter gives it a private copy, so the caller's
    // string stays as it was and the call can be used inside an expression.
    UnixPath(text);
    return text;
}

// The counterpart of Slashes, needed for loose updates inside a pack when the client OS is not
// Unix.
std::string Backslashes(std::string text) {
    for (char& c : text) {
        if (c == '/') {
            c = '\\';
        }
    }
    return text;
}

// Folder names of cumulative update packs: "CU" and a number without a leading zero.
const std::regex& PackFolderPattern() {
    // The pattern is compiled once, on first use, and shared by later calls. It is used with
    // regex_match, which must cover the whole name: "CU5" and "CU10" pass, while "CU05", "CU" and
    // "CU5_old" do not.
    static const std::regex pattern("^CU[1-9]+[0-9]*", std::regex::ECMAScript);
    return pattern;
}

}  // namespace

// Returns false only when the install map cannot be loaded. Otherwise it gathers entries in
// `working` and appends the unique ones to `files` at the end. Names stay as the install map gives
// them, with no folder put in front, unlike in the loose update and pack lists.
bool QDUpdateCache::GetServicePackFilesCheckSumList(
    std::string spRoot, int osId, int binarySetId, _SPVersion& version,
    std::vector<UpdatePatches::PackageDesc> packages, std::vector<UpdatePatches::File>& files) {
    const long jobId = static_cast<long>(m_jobId);
    UpdatePatches::ServicePack sp;
    std::vector<File> mapEntries;
    if (!LoadSPInstallMap(spRoot, osId, version, sp, mapEntries)) {
        m_event.DebugLvl("GetServicePackFilesCheckSumList", 0, jobId,
                         "Failed to read SP info from cache for osid %d", osId);
        return false;
    }
    // The version is examined only after LoadSPInstallMap has succeeded. A major number of 0 means
    // there is no service pack to list, which counts as success and leaves `files` untouched.
    if (version.getMajorNum() == 0) {
        m_event.DebugLvl("GetServicePackFilesCheckSumList", 1, jobId,
                         "Feature Release is not present in cache.");
        return true;
    }
    // The order of filling decides which checksum survives for a repeated name, because CopyUnique
    // keeps the first: the pack's configuration files, then each applicable update's binaries and
    // configuration files, then the install map entries.
    std::vector<File> working;
    for (const File& f : ConfigFilesOf(sp.GetObject(UpdatePatches::ServicePack::kConfigFiles))) {
        m_event.DebugLvl("GetServicePackFilesCheckSumList", 10, jobId,
                         "Feature Release config file : [%s] Checksum: [%s]",
                         f.GetStringOr(File::kName).c_str(),
                         f.GetStringOr(File::kChecksum).c_str());
        working.push_back(f);
    }
    std::vector<UpdatePatches::SingleUpdate> updates;
    sp.GetObjectList(UpdatePatches::ServicePack::kUpdates, updates);
    for (const UpdatePatches::SingleUpdate& update : updates) {
        const std::string name = update.GetStringOr(UpdatePatches::SingleUpdate::kName);
        bool applies = false;
        // The binaries go straight into `working` because their names need no prefix here.
        // `applies` is reset for each update, so the answer for one cannot carry over to the next.
        LoadApplicableBinFromUpdate(binarySetId, &packages, &update, &applies, &working, false);
        if (!applies) {
            m_event.DebugLvl("GetServicePackFilesCheckSumList", 10, jobId,
                             "Feature Release update [%s] is not applicable", name.c_str());
            continue;
        }
        for (const File& f :
             ConfigFilesOf(update.GetObject(UpdatePatches::SingleUpdate::kConfigFiles))) {
            m_event.DebugLvl("GetServicePackFilesCheckSumList", 10, jobId,
                             "Applicable Update [%s] : config file : [%s]", name.c_str(),
                             f.GetStringOr(File::kName).c_str());
            working.push_back(f);
        }
    }
    working.insert(working.end(), mapEntries.begin(), mapEntries.end());
    // This is the one list that drops entries without a checksum. The gap between Total and Unique
    // in the log below therefore counts those as well as the duplicates.
    CopyUnique(working, files, true);
    m_event.DebugLvl("GetServicePackFilesCheckSumList", 1, jobId,
                     "Applicable Feature Release files: Total=[%lu] Unique=[%lu]",
                     static_cast<unsigned long>(working.size()),
                     static_cast<unsigned long>(files.size()));
    return true;
}

// A missing or empty updates folder is a success with nothing added. False means the folder could
// not be listed or an install map could not be loaded; `files` is then unchanged, since it is
// written only at the end, but `updateNames` may already hold the updates handled before the
// failure.
bool QDUpdateCache::GetLooseUpdateFilesCheckSumList(
    std::string updatesFolder, int osId, int binarySetId,
    std::vector<UpdatePatches::PackageDesc> packages, std::vector<UpdatePatches::File>& files,
    std::vector<std::string>* updateNames) {
    const long jobId = static_cast<long>(m_jobId);
    UnixPath(updatesFolder);
    // Mode 0 asks just whether the path exists, as with access(). A nonzero result is taken as
    // absence, so a cache without additional updates is not an error.
    if (QDInstallCommonUtils::QDInstallAccess(updatesFolder.c_str(), 0) != 0) {
        m_event.DebugLvl("GetLooseUpdateFilesCheckSumList", 10, jobId,
                         "Additional updates folder [%s], does not exist. Nothing to do",
                         updatesFolder.c_str());
        return true;
    }
    // The folder names are collected first and the inner block then ends the directory object's
    // life, so the listing is over before any install map is read.
    std::vector<std::string> folders;
    {
        CZuDirectory directory;
        const CZuError opened = directory.Open(updatesFolder.c_str());
        if (opened.IsError()) {
            m_event.DebugLvl("GetLooseUpdateFilesCheckSumList", 0, jobId,
                             "Failed to open loose updates folder [%s], Error:[%d]",
                             updatesFolder.c_str(), static_cast<int>(opened.GetErrorCode()));
            return false;
        }
        SZuDirEntry entry;
        bool end = false;
        for (;;) {
            const CZuError got = directory.GetEntry(entry, end);
            if (got.IsError()) {
                // A listing cut short would silently drop updates from the list.
                m_event.DebugLvl("GetLooseUpdateFilesCheckSumList", 0, jobId,
                                 "Failed to read loose updates folder [%s], Error:[%d]",
                                 updatesFolder.c_str(), static_cast<int>(got.GetErrorCode()));
                return false;
            }
            if (end) {
                break;
            }
            // Skipping names that begin with a dot keeps out "." and "..", which would otherwise
            // be treated as updates and fail the whole call when their install maps were loaded.
            // Plain files beside the update folders are ignored too.
            if (!entry.name.empty() && entry.name[0] != '.' && entry.isFolder) {
                folders.push_back(entry.name);
            }
        }
    }
    if (folders.empty()) {
        m_event.DebugLvl("GetLooseUpdateFilesCheckSumList", 1, jobId,
                         "No loose updates found in [%s]", updatesFolder.c_str());
        return true;
    }
    std::vector<File> working;
    for (const std::string& folder : folders) {
        UpdatePatches::SingleUpdate update;
        std::vector<File> mapEntries;
        // One map that cannot be loaded fails the whole call instead of leaving that update out,
        // so a caller that gets true has a list in which every update folder was considered.
        if (!LoadSingleUpdateInstallMap(updatesFolder, osId, folder, update, mapEntries)) {
            m_event.DebugLvl("GetLooseUpdateFilesCheckSumList", 0, jobId,
                             "Failed to load additional update install XML file for [%s]",
                             folder.c_str());
            return false;
        }
        bool applies = false;
        // The binaries get a list of their own, not `working`, because each name must first be put
        // under the update's folder.
        std::vector<File> binaries;
        LoadApplicableBinFromUpdate(binarySetId, &packages, &update, &applies, &binaries, false);
        if (!applies) {
            m_event.DebugLvl("GetLooseUpdateFilesCheckSumList", 10, jobId,
                             "Additional Update [%s] is not applicable", folder.c_str());
            continue;
        }
        // Callers that do not need the names pass null, as the cumulative pack code does. What is
        // recorded is the folder name, and only for updates that apply.
        if (updateNames != nullptr) {
            updateNames->push_back(folder);
        }
        for (const File& b : binaries) {
            // Makes the name relative to the updates folder: binary "bin/a.dll" of folder "U1"
            // becomes "U1/bin/a.dll". Without the prefix, equal file names in two updates would be
            // taken for duplicates and one would be lost.
            working.push_back(MakeFile(Slashes(folder + "/" + b.GetStringOr(File::kName)), b));
        }
        // Configuration files are placed under the name stated in the install map, whereas
        // binaries, map entries and the checksum file use the folder name.
        const std::string updateName = update.GetStringOr(UpdatePatches::SingleUpdate::kName);
        for (const File& c :
             ConfigFilesOf(update.GetObject(UpdatePatches::SingleUpdate::kConfigFiles))) {
            const std::string name = Slashes(updateName + "/" + c.GetStringOr(File::kName));
            m_event.DebugLvl("GetLooseUpdateFilesCheckSumList", 10, jobId,
                             "Applicable additional update [%s] : config file : [%s]",
                             folder.c_str(), name.c_str());
            working.push_back(MakeFile(name, c));
        }
        for (const File& m : mapEntries) {
            working.push_back(MakeFile(Slashes(folder + "/" + m.GetStringOr(File::kName)), m));
        }
        // The entry for updatesChecksum.txt is built here, with its checksum calculated from the
        // file on disk. If that fails, the entry is left out with a log line and the update's
        // other files are still listed.
        std::string checksum;
        const std::string checksumFile = updatesFolder + "/" + folder + "/updatesChecksum.txt";
        if (CalculateFileCksumForFile(osId, checksumFile, checksum)) {
            File entry;
            entry.SetString(File::kName, folder + "/updatesChecksum.txt");
            entry.SetString(File::kChecksum, checksum);
            working.push_back(std::move(entry));
        } else {
            m_event.DebugLvl("GetLooseUpdateFilesCheckSumList", 1, jobId,
                             "unable to get checksum updatesCheckum file [%s]",
                             checksumFile.c_str());
        }
    }
    // Entries without a checksum are kept here, so a caller must be ready to meet a File whose
    // checksum is unset.
    CopyUnique(working, files, false);
    m_event.DebugLvl("GetLooseUpdateFilesCheckSumList", 1, jobId,
                     "Applicable loose update files: Total=[%lu] Unique=[%lu]",
                     static_cast<unsigned long>(working.size()),
                     static_cast<unsigned long>(files.size()));
    return true;
}

// Lists one pack, with names relative to `packsFolder`. A pack folder that does not exist, or a
// pack that does not apply to the client, returns true and adds nothing; false means that the
// pack's install map or its loose updates could not be read. `files` is appended to only in the
// last step.
bool QDUpdateCache::GetCumulativeUpdatePackFilesCheckSumList(
    std::string packsFolder, int osId, int binarySetId, std::string packName,
    std::vector<UpdatePatches::PackageDesc> packages, std::vector<UpdatePatches::File>& files,
    bool withLooseUpdates) {
    const long jobId = static_cast<long>(m_jobId);
    const std::string packFolder = Slashes(packsFolder + "/" + packName);
    if (QDInstallCommonUtils::QDInstallAccess(packFolder.c_str(), 0) != 0) {
        m_event.DebugLvl("GetCumulativeUpdatePackFilesCheckSumList", 10, jobId,
                         "Cumulative updates packs does not exist at [%s]. Nothing to do",
                         packFolder.c_str());
        return true;
    }
    m_event.DebugLvl("GetCumulativeUpdatePackFilesCheckSumList", 1, jobId,
                     "Processing update pack [%s] at [%s]", packName.c_str(), packsFolder.c_str());
    UpdatePatches::CumulativeUpdatePack pack;
    std::vector<File> mapEntries;
    if (!LoadCumulativeUpdatePackInstallMap(packsFolder, osId, packName, pack, mapEntries)) {
        m_event.DebugLvl("GetCumulativeUpdatePackFilesCheckSumList", 0, jobId,
                         "Failed to load update pack's install XML file for [%s] at [%s] ",
                         packName.c_str(), packsFolder.c_str());
        return false;
    }
    // Until the prefix loop near the end, names in `working` are relative to the pack's own
    // folder. Binaries come before install map entries, and loose updates last, so for equal names
    // the pack's own entry wins.
    std::vector<File> working;
    bool applies = false;
    LoadApplicableBinFromCumulativeUpdatePack(binarySetId, &packages, &pack, &applies, &working);
    if (!applies) {
        m_event.DebugLvl("GetCumulativeUpdatePackFilesCheckSumList", 2, jobId,
                         "Update Pack [%s] is not applicable", packName.c_str());
        return true;
    }
    m_event.DebugLvl("GetCumulativeUpdatePackFilesCheckSumList", 2, jobId,
                     "There are [%zu] updatepack install map files", mapEntries.size());
    working.insert(working.end(), mapEntries.begin(), mapEntries.end());
    // A pack may carry loose updates in its "Updates" folder, laid out like the additional updates
    // of a release, so the same method lists them. If the folder is absent, that method returns
    // true with an empty list and the pack is unaffected.
    if (withLooseUpdates) {
        const std::string looseFolder = packFolder + "/Updates";
        m_event.DebugLvl("GetCumulativeUpdatePackFilesCheckSumList", 1, jobId,
                         "Checking if there are any loose updates available at [%s]",
                         looseFolder.c_str());
        std::vector<File> loose;
        if (!GetLooseUpdateFilesCheckSumList(looseFolder, osId, binarySetId, packages, loose,
                                             nullptr)) {
            m_event.DebugLvl("GetCumulativeUpdatePackFilesCheckSumList", 0, jobId,
                             "Failed to get file-checksum list for loose updates in update pack");
            return false;
        }
        if (!loose.empty()) {
            // The package ids are joined for the log line only and have no effect on the list.
            std::string ids;
            for (const UpdatePatches::PackageDesc& p : packages) {
                ids += " " + std::to_string(p.GetIntOr(UpdatePatches::PackageDesc::kPackageId, 0));
            }
            m_event.DebugLvl("GetCumulativeUpdatePackFilesCheckSumList", 1, jobId,
                             "There are [%zu] applicable binaries from update pack's loose update "
                             "[%s] for osId [%d] client pkgs [%s]",
                             loose.size(), packName.c_str(), osId, ids.c_str());
        }
        for (const File& f : loose) {
            // The nested list is relative to "Updates", so that folder is put back in front, with
            // separators chosen by the client's OS. For "U1/a.dll" the result is
            // "Updates/U1/a.dll" on Unix and "Updates\U1\a.dll" elsewhere.
            std::string name = "Updates/" + f.GetStringOr(File::kName);
            name = IsUnix(osId) ? Slashes(name) : Backslashes(name);
            m_event.DebugLvl("GetCumulativeUpdatePackFilesCheckSumList", 10, jobId,
                             "Adding loose update binary [%s] with checksum = [%s] to update pack "
                             "files list",
                             name.c_str(), f.GetStringOr(File::kChecksum).c_str());
            working.push_back(MakeFile(name, f));
        }
    }
    // The pack name goes in front of every entry at once, after all sources are merged:
    // "Updates/U1/a.dll" in "CU5" becomes "CU5/Updates/U1/a.dll". This separator is a forward
    // slash whatever the OS. As the prefix is the same for all, it does not change which names are
    // duplicates.
    for (File& f : working) {
        f.SetString(File::kName, packName + "/" + f.GetStringOr(File::kName));
    }
    CopyUnique(working, files, false);
    m_event.DebugLvl("GetCumulativeUpdatePackFilesCheckSumList", 1, jobId,
                     "Applicable cumulative update pack files: Total=[%lu] Unique=[%lu]",
                     static_cast<unsigned long>(working.size()),
                     static_cast<unsigned long>(files.size()));
    return true;
}

// Finds the pack folders, then runs the single-pack method on each, loose updates included.
// Trouble while scanning only shortens the set of packs, but a pack that was found and cannot be
// processed makes the call return false, with the files of earlier packs already in `files`.
bool QDUpdateCache::GetAllCumulativeUpdatePackFilesCheckSumList(
    std::string packsFolder, int osId, int binarySetId,
    std::vector<UpdatePatches::PackageDesc> packages, std::vector<UpdatePatches::File>& files) {
    const long jobId = static_cast<long>(m_jobId);
    UnixPath(packsFolder);
    const char* fn = "GetAllCumulativeUpdatePackFilesCheckSumList";
    if (QDInstallCommonUtils::QDInstallAccess(packsFolder.c_str(), 0) != 0) {
        m_event.DebugLvl(fn, 10, jobId,
                         "Cumulative updates packs does not exist at [%s]. Nothing to do",
                         packsFolder.c_str());
        return true;
    }
    std::vector<std::string> entries;
    {
        CZuDirectory directory;
        const CZuError opened = directory.Open(packsFolder.c_str(), "*", true);
        // Unlike the loose update listing, a folder that cannot be opened is not a failure:
        // `entries` stays empty and the call ends with true at the check for no packs.
        if (opened.IsError()) {
            m_event.DebugLvl(fn, 1, jobId,
                             "Unable to open directory [%s] with error: [%s]. No Update pack "
                             "folders found.",
                             packsFolder.c_str(), opened.GetErrorText().c_str());
        } else {
            SZuDirEntry entry;
            bool end = false;
            // `first` affects nothing but the wording of the log. After a read error at any point
            // the loop stops, and the entries gathered so far are still examined.
            bool first = true;
            for (;;) {
                const CZuError got = directory.GetEntry(entry, end);
                if (got.IsError()) {
                    if (first) {
                        m_event.DebugLvl(fn, 1, jobId,
                                         "Unable to get entry on directory [%s] with error: [%s]. "
                                         "No Update pack folders found.",
                                         packsFolder.c_str(), got.GetErrorText().c_str());
                    } else {
                        m_event.DebugLvl(fn, 1, jobId,
                                         "Failed to get entry in the dir [%s] with error [%s]",
                                         packsFolder.c_str(), got.GetErrorText().c_str());
                    }
                    break;
                }
                if (end) {
                    m_event.DebugLvl(fn, 10, jobId, "Successfully scanned all HPK folders at [%s]",
                                     packsFolder.c_str());
                    break;
                }
                first = false;
                // Names are taken unfiltered, files and dot entries included; the loop below
                // decides which of them are packs.
                entries.push_back(entry.name);
            }
        }
    }
    std::vector<std::string> packs;
    for (const std::string& name : entries) {
        const std::string path = packsFolder + "/" + name;
        struct stat info {};
        const CZuError stated = CZuFile::Stat(path.c_str(), info);
        if (stated.IsError()) {
            m_event.DebugLvl(fn, 1, jobId, "Cannot stat on file [%s] with error [%s], continuing",
                             path.c_str(), stated.GetErrorText().c_str());
            continue;
        }
        // 0x4000 is the directory bit of the file mode. The name test then removes "." and ".."
        // along with folders that are not named like a pack.
        if ((info.st_mode & 0x4000) == 0 || !std::regex_match(name, PackFolderPattern())) {
            continue;
        }
        // A well-named folder counts as a pack only if this configuration file is present.
        // Otherwise it is skipped, so it cannot fail the call later when its install map is
        // loaded.
        const std::string config = path + "/Config/QDUpdatePack_Cumulative.ini";
        if (!nPatchDownload::CPatchInstallCommon::IsFileExisted(config)) {
            m_event.DebugLvl(fn, 1, jobId,
                             "Configuration file [%s] does not exist, skipping current folder",
                             config.c_str());
            continue;
        }
        m_event.DebugLvl(fn, 10, jobId, "Found HPK directory at [%s]", path.c_str());
        packs.push_back(name);
    }
    if (packs.empty()) {
        m_event.DebugLvl(fn, 1, jobId, "No Cumulative updates pack found at [%s]",
                         packsFolder.c_str());
        return true;
    }
    for (const std::string& pack : packs) {
        m_event.DebugLvl(fn, 1, jobId, "Processing update pack [%s] at [%s]", pack.c_str(),
                         packsFolder.c_str());
        std::vector<File> packFiles;
        if (!GetCumulativeUpdatePackFilesCheckSumList(packsFolder, osId, binarySetId, pack,
                                                      packages, packFiles, true)) {
            m_event.DebugLvl(fn, 0, jobId, "Failed to process update pack [%s]", pack.c_str());
            return false;
        }
        // No second pass for duplicates is needed between packs, because each name begins with its
        // pack's folder: "CU1/a.dll" and "CU2/a.dll" are different files.
        files.insert(files.end(), packFiles.begin(), packFiles.end());
    }
    m_event.DebugLvl(fn, 1, jobId, "Applicable cumulative update pack unique files = [%lu]",
                     static_cast<unsigned long>(files.size()));
    return true;
}
