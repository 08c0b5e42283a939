// The patch files of the Windows appliance configuration that apply: to the editions the managed
// domain's appliance clients report (the form the update cache uses too), or to what the machine
// this runs on still needs (the install form, through the install-client library). And the files
// of such a list that the local cache lacks.
#include <strings.h>

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/fs/CZuLibrary.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesApplianceConfig.h"
#include "src/download/datamanager/loadXMLFromFile.h"
#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "src/download/retrieval/appliance/ApplianceConfigLoad.h"
#include "src/download/retrieval/appliance/AppliancePaths.h"
#include "src/download/retrieval/job/FileChecksum.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/text/StringHelpers.h"

namespace nPatchDownload {

using UpdatePatches::ApplianceOSDetails;
using UpdatePatches::ApplianceOSInfo;
using UpdatePatches::ApplianceUpdateBundle;
using UpdatePatches::BinaryV11;
using UpdatePatches::QDApplianceOSPatches;

namespace {

// Only the install form, getPatchFilesListBasedOnOSUpdInstall, loads this library; the form based
// on the reported names never needs it.
constexpr const char* kInstallClientLibrary = "QdInstallClient.dll";

std::string VersionText(const FullVersion& version) {
    return version.formatted_str(FullVersion::eFormatFolderName);
}

// Returns the text as a plain C string, so it goes straight into a %s of the log calls below
// without a c_str().
const char* OSNameOf(const tRetrievalSide& side) {
    return CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(side.osId), false);
}

// Reads one nested list of a configuration message into a fresh vector. The result of
// GetObjectList is dropped, so a caller cannot tell a missing list from an empty one: both are a
// loop that runs zero times or an empty() that holds. Code that must know the difference has to
// call GetObjectList itself, as getPatchFilesListBasedOnOS does for the patch files.
template <typename T>
std::vector<T> ListOf(const CNMessageBase& message, int position) {
    std::vector<T> items;
    message.GetObjectList(position, items);
    return items;
}

// Why the configuration's patch files cannot all become files below the appliance folder: the
// first entry without a path (it would name the folder itself) or with a path that would leave
// the folder; empty when every entry has a path that stays below it.
std::string FirstUnconfinedPatchFile(const QDApplianceOSPatches& config) {
    // Walks the four levels of the configuration, operating system, sub OS, feature release and
    // patch file, and stops at the first bad entry. No family, name or installed version is looked
    // at, so a bad path under an OS that nobody runs refuses the configuration too.
    for (const auto& os : ListOf<ApplianceOSInfo>(config, QDApplianceOSPatches::kOSList))
        for (const auto& sub : ListOf<ApplianceOSDetails>(os, ApplianceOSInfo::kSubOSList))
            for (const auto& bundle :
                 ListOf<ApplianceUpdateBundle>(sub, ApplianceOSDetails::kFeatureReleases))
                for (const auto& file :
                     ListOf<BinaryV11>(bundle, ApplianceUpdateBundle::kPatchFiles)) {
                    std::string path;
                    // A file without a path has to be told apart here, because later code reads
                    // the path with GetStringOr and would join whatever that gives to the folder
                    // name without noticing.
                    if (!file.GetString(BinaryV11::kPath, path))
                        return "patch file [" + file.GetStringOr(BinaryV11::kName) + "] of [" +
                               sub.GetStringOr(ApplianceOSDetails::kName) +
                               "] has no path, which would name the appliance folder itself";
                    // The path is checked as the configuration lists it, before the appliance
                    // folder is put in front of it, so it has to stay confined by itself.
                    if (!appliance::IsConfinedRelativePath(path))
                        return "patch file path [" +
                               (path.empty() ? std::string("(empty)") : path) +
                               "] does not lie below the appliance folder";
                }
    // The empty text is the good answer; LoadWindowsApplianceConfig refuses on anything else and
    // logs the text as the reason.
    return {};
}

// The install-client library, loaded on the first call of the install form and kept for the
// life of the process (a load that failed is tried again). Two jobs may start at once: the
// creation is made under a lock.
std::unique_ptr<CZuLibrary> pSimClientLibrary;
// Covers creating, loading and dropping the library object. Once a load has succeeded nothing here
// resets the pointer again, which is why the code after the locked block can use it without
// holding the lock.
std::mutex g_clientLibraryLock;

using GetWinOSVersionFn = int (*)(std::string&, std::list<std::string>&);
using GetSQLVersionFn = int (*)(std::string&, std::string&);

// Turns the library's last error into a status that is never 0. The callers return it as their own
// result, where 0 means success, so an error without a code becomes PATCH_STATUS_FAILED. A
// negative code keeps its bits: -1 becomes 4294967295.
uint32_t ErrorCodeOf(const CZuLibrary& library) {
    const long code = library.GetErrorCode();
    return code != 0 ? static_cast<uint32_t>(code) : PATCH_STATUS_FAILED;
}

// Asks the install-client library one of its version questions. The library answers 0 with the
// machine's versions, 1 when no update of that kind is needed (clears `wanted`), anything else
// on failure, which is returned as it is; a function the library lacks returns its load error.
template <typename Fn, typename... Out>
uint32_t AskInstallClient(CZuLibrary& library, const char* function, const char* notNeededText,
                          const char* failedText, bool& wanted, EvDebug& log, const char* caller,
                          Out&... out) {
    // The cast is not checked by the compiler: Fn must be the exact signature the library exports.
    // The arguments are standard strings and lists passed by reference, so the library must also
    // be built with the same layout of these types.
    auto* fn = reinterpret_cast<Fn>(library.GetFunction(function));
    if (fn == nullptr) {
        log.Debug(caller, "Unable to obtain addres of %s with error: %s", function,
                  library.GetErrorText().c_str());
        return ErrorCodeOf(library);
    }
    const int result = fn(out...);
    // An answer of 1 is not a failure: the function still returns 0, and only the cleared flag
    // tells the caller that this kind of update is done with. The caller therefore has to test the
    // flag again after the call, not just the status.
    if (result == 1) {
        wanted = false;
        log.Debug(caller, "%s", notNeededText);
    } else if (result != 0) {
        log.Debug(caller, "%s", failedText);
        // The library's own number goes up as the status, so a caller of the install form can
        // receive values that are not among the PATCH_STATUS codes.
        return static_cast<uint32_t>(result);
    }
    return 0;
}

}  // namespace

// Appends one bundle's files to the pending list of the given side and list name, each with the
// prefix put before its path: prefix "QDAppliance" and path "a/b.msu" give "QDAppliance/a/b.msu".
// Nothing is cleared or checked for duplicates, so several bundles of one sub OS gather in the
// same list, and a file named twice is listed twice. The result is 1 whether or not files were
// added.
int fillFilesToList(bool present, std::vector<BinaryV11>* files, const std::string& section,
                    const std::string& prefix, tApplianceFilesMap& out, const tRetrievalSide& side,
                    const std::string& listName, EvDebug& log) {
    static const char* const kFn = "fillFilesToList";
    if (!present || files == nullptr) {
        log.DebugLvl(kFn, 8, "%s section is empty", section.c_str());
        return 1;
    }
    for (const BinaryV11& file : *files) {
        // The path is changed on a copy, so the caller's files keep the path as the configuration
        // gives it, and a second call on them would not add the prefix twice.
        BinaryV11 copy(file);
        const std::string path = prefix + "/" + file.GetStringOr(BinaryV11::kPath);
        copy.SetString(BinaryV11::kPath, path);
        // The map entries come into being with the first file added. A bundle with an empty list
        // therefore leaves no side and no list behind in the result.
        out[side].files[listName].pendingFiles.push_back(copy);
        log.DebugLvl(kFn, 8, "Adding %s file [%s] of checksum [%s] to the [%s] list of [%s:%s]",
                     section.c_str(), path.c_str(), file.GetStringOr(BinaryV11::kChecksum).c_str(),
                     listName.c_str(), VersionText(side.version).c_str(), OSNameOf(side));
    }
    return 1;
}

namespace appliance {

// Both failures give the same status, and only the log tells them apart. After a refusal the
// configuration object still holds what was loaded, so a caller must look at the status before
// using it.
uint32_t LoadWindowsApplianceConfig(const std::string& configFile, QDApplianceOSPatches& config,
                                    EvDebug& log) {
    // The messages of this function appear in the log under getPatchFilesList, not under its own
    // name.
    static const char* const kFn = "getPatchFilesList";
    if (!loadXMLFromFile(configFile, config, log)) {
        log.Debug(kFn, "Failed to load appliance config file [%s]", configFile.c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    // The paths become files of the cache and names in remote caches' lists: a configuration
    // that names one outside the appliance folder, or a patch without one, is refused whole.
    if (const std::string why = FirstUnconfinedPatchFile(config); !why.empty()) {
        log.Debug(kFn, "Refusing appliance config file [%s]: %s", configFile.c_str(), why.c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    return 0;
}

}  // namespace appliance

// Loads and checks the configuration once, then hands it to one of the two forms. Both forms only
// append to the output map, so entries from earlier calls stay, and a configuration that is
// refused leaves the map as it was.
uint32_t CSoftwareRetrieval::getPatchFilesList(const std::string& configFile,
                                               const std::set<std::string>& windowsNames,
                                               const std::set<std::string>& sqlNames,
                                               tApplianceFilesMap& out, const FullVersion& version,
                                               EvDebug& log, bool installForm) {
    QDApplianceOSPatches config;
    if (const uint32_t status = appliance::LoadWindowsApplianceConfig(configFile, config, log);
        status != 0)
        return status;
    return installForm ? getPatchFilesListBasedOnOSUpdInstall(configFile, windowsNames, sqlNames,
                                                              out, config, version, log)
                       : getPatchFilesListBasedOnOS(configFile, windowsNames, sqlNames, out, config,
                                                    version, log);
}

// Selects by name alone: a sub OS is taken with all its bundles when its name is in the set for
// its family. What is already installed plays no part here. The result is 0 even when nothing
// matched, so a caller learns that only from the output map.
uint32_t CSoftwareRetrieval::getPatchFilesListBasedOnOS(const std::string& /*configFile*/,
                                                        const std::set<std::string>& windowsNames,
                                                        const std::set<std::string>& sqlNames,
                                                        tApplianceFilesMap& out,
                                                        QDApplianceOSPatches& config,
                                                        const FullVersion& version, EvDebug& log) {
    static const char* const kFn = "getPatchFilesListBasedOnOS";
    const auto oses = ListOf<ApplianceOSInfo>(config, QDApplianceOSPatches::kOSList);
    if (oses.empty()) {
        log.Debug(kFn, "Empty section in OSPatches");
        return 0;
    }
    // One key serves the whole call: every sub OS found below becomes a separate list under this
    // same side.
    const tRetrievalSide side{appliance::kWindowsApplianceOSId, version, {}};
    for (const ApplianceOSInfo& os : oses) {
        std::string family;
        if (!os.GetString(ApplianceOSInfo::kName, family)) {
            log.Debug(kFn, "OS name is not set, continuing");
            continue;
        }
        const auto subs = ListOf<ApplianceOSDetails>(os, ApplianceOSInfo::kSubOSList);
        if (subs.empty()) {
            log.Debug(kFn, "Empty subOS section, continuing");
            continue;
        }
        log.DebugLvl(kFn, 8, "Checking [%s] section", family.c_str());
        // Any family other than "Windows", in whatever letter case, is looked up among the SQL
        // names, so a new family in the configuration would be matched against that set as well.
        const std::set<std::string>& names =
            ::strcasecmp(family.c_str(), "Windows") == 0 ? windowsNames : sqlNames;
        for (const ApplianceOSDetails& sub : subs) {
            std::string subName;
            if (!sub.GetString(ApplianceOSDetails::kName, subName)) {
                log.Debug(kFn, "SubOS name is not set, continuing");
                continue;
            }
            const auto bundles =
                ListOf<ApplianceUpdateBundle>(sub, ApplianceOSDetails::kFeatureReleases);
            if (bundles.empty()) {
                log.Debug(kFn, "feature release section is not set, continuing");
                continue;
            }
            // The sub OS name must match exactly, including letter case, unlike the family name
            // above.
            if (names.count(subName) == 0) {
                log.Debug(kFn, "SubOS [%s] is not installed in current Trellox, skipping it",
                          subName.c_str());
                continue;
            }
            for (const ApplianceUpdateBundle& bundle : bundles) {
                std::vector<BinaryV11> files;
                // The result is kept, unlike in ListOf, because fillFilesToList logs a missing
                // section differently from an empty one.
                const bool present =
                    bundle.GetObjectList(ApplianceUpdateBundle::kPatchFiles, files);
                fillFilesToList(present, &files, "patchFile", appliance::kApplianceFolder, out,
                                side, subName, log);
            }
        }
    }
    return 0;
}

// Works in three steps: ask the install-client library what the machine has, drop the families
// that need no update, then list the patches that are still lacking. A failed question ends the
// call before anything is added to the output map.
uint32_t CSoftwareRetrieval::getPatchFilesListBasedOnOSUpdInstall(
    const std::string& /*configFile*/, const std::set<std::string>& windowsNames,
    const std::set<std::string>& sqlNames, tApplianceFilesMap& out, QDApplianceOSPatches& config,
    const FullVersion& version, EvDebug& log) {
    static const char* const kFn = "getPatchFilesListBasedOnOSUpdInstall";
    // In this form the name sets act only as switches: an empty set turns its family off, and the
    // names inside are not compared. The names compared further down come from the machine itself.
    bool windowsWanted = !windowsNames.empty();
    bool sqlWanted = !sqlNames.empty();
    // Leaving here keeps a machine with both options off from needing the library at all.
    if (!windowsWanted && !sqlWanted) {
        log.Debug(kFn, "Install option is not enabled for SQL & Win OS.");
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(g_clientLibraryLock);
        // Tested under the lock, so of two jobs starting together the second waits and then finds
        // the library loaded instead of loading it again.
        if (pSimClientLibrary == nullptr) {
            // The nothrow form makes a failed allocation a null pointer, which becomes a status
            // instead of an exception leaving this function.
            pSimClientLibrary.reset(new (std::nothrow) CZuLibrary());
            if (pSimClientLibrary == nullptr)
                return PATCH_STATUS_OUT_OF_MEMORY;
            if (pSimClientLibrary->Load(kInstallClientLibrary).IsError()) {
                log.Debug(kFn, "Unable to load qdinstallclient with error: %s",
                          pSimClientLibrary->GetErrorText().c_str());
                // A failed load is tried again by the next job, which may find the library.
                const uint32_t status = ErrorCodeOf(*pSimClientLibrary);
                // The status is taken before this reset, since it is read from the object
                // destroyed here. Without the reset the pointer would stay set, and the next job
                // would skip the load and ask a library that never loaded.
                pSimClientLibrary.reset();
                return status;
            }
        }
    }
    log.Debug(kFn, "QdInstallClient is loaded");

    std::string clientOSName;
    std::list<std::string> installedUpdates;
    // The flag is also passed by reference into the call, which may clear it; from then on it
    // means that an update is needed, not just that the option is on.
    if (windowsWanted) {
        if (const uint32_t status = AskInstallClient<GetWinOSVersionFn>(
                *pSimClientLibrary, "GetWinOSVersion", "OS update is NOT required",
                "Failed to get Windows OS update info", windowsWanted, log, kFn, clientOSName,
                installedUpdates);
            status != 0)
            return status;
    }
    std::string sqlServerName;
    std::string sqlVersion;
    if (sqlWanted) {
        if (const uint32_t status = AskInstallClient<GetSQLVersionFn>(
                *pSimClientLibrary, "GetSQLVersion", "SQL update is NOT required",
                "Failed to get SQL update info", sqlWanted, log, kFn, sqlServerName, sqlVersion);
            status != 0)
            return status;
    }
    // Repeats the earlier test because the answers may have cleared both flags since. With only
    // one cleared the work goes on for the other family.
    if (!windowsWanted && !sqlWanted) {
        log.Debug(kFn, "No need to get installed update info of SQL & Win OS.");
        return 0;
    }

    const auto oses = ListOf<ApplianceOSInfo>(config, QDApplianceOSPatches::kOSList);
    if (oses.empty()) {
        log.Debug(kFn, "Empty section in OSPatches");
        return 0;
    }
    const tRetrievalSide side{appliance::kWindowsApplianceOSId, version, {}};
    for (const ApplianceOSInfo& os : oses) {
        std::string family;
        if (!os.GetString(ApplianceOSInfo::kName, family)) {
            log.Debug(kFn, "OS name is not set, continuing");
            continue;
        }
        // The family names are compared exactly in this form. A family that is neither "Windows"
        // nor "MSSQL" passes both skips.
        if (!windowsWanted && family == "Windows") {
            log.Debug(kFn, "[%s] is skipped as WinOS update is not required", family.c_str());
            continue;
        }
        if (!sqlWanted && family == "MSSQL") {
            log.Debug(kFn, "[%s] is skipped as SQL update is not required", family.c_str());
            continue;
        }
        const auto subs = ListOf<ApplianceOSDetails>(os, ApplianceOSInfo::kSubOSList);
        if (subs.empty()) {
            log.Debug(kFn, "Empty subOS section, continuing");
            continue;
        }
        log.DebugLvl(kFn, 8, "Checking [%s] section", family.c_str());
        for (const ApplianceOSDetails& sub : subs) {
            std::string subName;
            if (!sub.GetString(ApplianceOSDetails::kName, subName)) {
                log.Debug(kFn, "SubOS name is not set, continuing");
                continue;
            }
            // The machine has one Windows name and one SQL server name, so at most one distinct
            // sub OS name per family can match. For any other family there is nothing to compare
            // with: the pointer stays null and every sub OS is kept.
            const std::string* compared = family == "Windows" ? &clientOSName
                                          : family == "MSSQL" ? &sqlServerName
                                                              : nullptr;
            if (compared != nullptr && subName != *compared) {
                log.Debug(kFn, "Windows SubOS name [%s] doesn't match client OS [%s], continuing",
                          subName.c_str(), compared->c_str());
                continue;
            }
            const auto bundles =
                ListOf<ApplianceUpdateBundle>(sub, ApplianceOSDetails::kFeatureReleases);
            if (bundles.empty()) {
                log.Debug(kFn, "feature release section is not set, continuing");
                continue;
            }
            for (const ApplianceUpdateBundle& bundle : bundles) {
                const auto files = ListOf<BinaryV11>(bundle, ApplianceUpdateBundle::kPatchFiles);
                if (files.empty()) {
                    log.Debug(kFn, "patch file list under [%s] is not set, continuing",
                              subName.c_str());
                    continue;
                }
                for (const BinaryV11& file : files) {
                    std::string patchName;
                    // The name is what the two tests below compare, so a patch without one cannot
                    // be judged and is left out, whereas the form based on reported names lists
                    // it.
                    if (!file.GetString(BinaryV11::kName, patchName)) {
                        log.Debug(kFn, "Patch name is not set, continuing");
                        continue;
                    }
                    // A Windows patch is dropped when its name stands, letter for letter, in the
                    // list of installed updates. With "A" and "B" installed, a patch "B" is
                    // skipped and a patch "C" is listed.
                    if (family == "Windows" &&
                        std::find(installedUpdates.begin(), installedUpdates.end(), patchName) !=
                            installedUpdates.end())
                        continue;
                    // For SQL the patch name itself is compared with the version the library gave.
                    // A result of 0 or below drops the patch, and only a result above 0 lists it.
                    if (family == "MSSQL" && compareSQLVersion(patchName, sqlVersion) <= 0)
                        continue;
                    BinaryV11 copy(file);
                    // The same prefix that fillFilesToList is given. The fetch depends on it: a
                    // copy job skips a path that does not begin with the appliance folder and a
                    // slash.
                    const std::string path = std::string(appliance::kApplianceFolder) + "/" +
                                             file.GetStringOr(BinaryV11::kPath);
                    copy.SetString(BinaryV11::kPath, path);
                    out[side].files[subName].pendingFiles.push_back(copy);
                    log.DebugLvl(kFn, 8,
                                 "Adding j.getName() file [%s] of checksum [%s] to the [%s] list "
                                 "of [%s:%s]",
                                 path.c_str(), file.GetStringOr(BinaryV11::kChecksum).c_str(),
                                 subName.c_str(), VersionText(side.version).c_str(),
                                 OSNameOf(side));
                }
            }
        }
    }
    return 0;
}

// Copies into the pending map the files that the cache cannot show to be present and right. A file
// is left out only when it opens without a link on the way, its CRC can be computed, the listed
// checksum can be read, and the two are equal; every other outcome adds it. A doubt thus costs a
// download, not a wrong file kept.
void CSoftwareRetrieval::generatePatchList(const tApplianceFilesMap& all,
                                           tApplianceFilesMap& pending, const std::string& root,
                                           EvDebug& log) {
    static const char* const kFn = "generatePatchList";
    for (const auto& [side, info] : all) {
        log.DebugLvl(kFn, 8, "Checking files for Appliance OS Id [%d]", side.osId);
        for (const auto& [list, entry] : info.files) {
            log.DebugLvl(kFn, 8, "Checking on [%s]", list.c_str());
            for (const BinaryV11& file : entry.pendingFiles) {
                // The listed path already begins with the appliance folder, so the root has to be
                // the folder above it. getOSAppliancePatches joins its root and the path in the
                // same way, which makes the file checked here the one a fetch from the same root
                // replaces.
                const std::string path =
                    appliance::Slashed(root + "/" + file.GetStringOr(BinaryV11::kPath));
                // The bindings named, not captured: clang before 16 cannot capture them.
                auto add = [&pending, &file, &forSide = side, &forList = list] {
                    // Side and list are created with the first file added, so an OS whose files
                    // are all in the cache does not appear in the pending map.
                    pending[forSide].files[forList].pendingFiles.push_back(file);
                };
                platform::base::UniqueFd held;
                std::string link;
                // The file is opened once, and the checksum below is read from this descriptor
                // rather than from the path, so the content checked is that of the file examined
                // here.
                const retrieval::eFileState found = retrieval::OpenInCache(root, path, held, link);
                if (found == retrieval::eFileState::kLink) {
                    log.Debug(kFn,
                              "File [%s] is not counted as present: %s, which the cache never "
                              "follows; adding it to the download list, whose fetch refuses it",
                              path.c_str(), retrieval::LinkOnTheWay(path, link).c_str());
                    add();
                    continue;
                }
                // No checksum was passed to OpenInCache, so kMatches says only that there is a
                // file to read; whether its content is right is decided below.
                if (found != retrieval::eFileState::kMatches) {
                    log.Debug(kFn, "File [%s] does not exist, adding it to the download list.",
                              path.c_str());
                    add();
                    continue;
                }
                log.DebugLvl(kFn, 8, "Calculating the checksum of file [%s]", path.c_str());
                uint32_t crc = 0;
                if (!retrieval::StandardCrcOfOpen(held.get(), crc)) {
                    log.Debug(kFn,
                              "Cannot calculate the checksum for [%s], adding it to the download "
                              "list",
                              path.c_str());
                    add();
                    continue;
                }
                // Kept in 64 bits, while the computed CRC has 32, so that a listed value that is
                // too large is not cut down to a match: 4294967297 differs from a CRC of 1, though
                // its low 32 bits are equal to it.
                uint64_t expected = 0;
                const std::string text = file.GetStringOr(BinaryV11::kChecksum);
                const bool parsed = appliance::ParseChecksum(text, expected);
                // The parse result has to be tested too: the CRC-32 of an empty file is 0, the
                // value the expected number starts with, so an empty file could otherwise pass for
                // an entry without a readable checksum. Such an entry is added to the list, and
                // getOSAppliancePatches then refuses it and marks its OS as failed.
                if (parsed && crc == expected) {
                    log.DebugLvl(kFn, 2,
                                 "File [%s] has the same checksum [%llu] as the one on download "
                                 "center, skipping download it",
                                 path.c_str(), static_cast<unsigned long long>(crc));
                    continue;
                }
                log.Debug(kFn,
                          "Current file [%s] has checksum [%llu] which does not match the "
                          "checksum [%llu] in config file, adding it to the download list",
                          path.c_str(), static_cast<unsigned long long>(crc),
                          static_cast<unsigned long long>(expected));
                add();
            }
        }
    }
}

}  // namespace nPatchDownload
