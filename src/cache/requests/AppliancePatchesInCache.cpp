// The appliance OS patch files a cache holds for a remote cache (AppliancePatchesInCache.h).
//
// Three things differ from a plain reading of the listing:
//   - A Windows configuration whose checksum cannot be computed is left out of the list rather
//     than sent with a made-up checksum: a remote cache would otherwise keep fetching a file that
//     never matches, or hold a wrong one as good.
//   - The paths of a configuration are taken only below the appliance folder; a Windows
//     configuration or a Unix entry that names one outside it makes the family fail.
//   - A remote cache name that is not a plain name part (a separator, "..", a control character)
//     is refused: it is part of a file name looked up in the appliance folder.
#include "src/cache/requests/AppliancePatchesInCache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/base/CZuString.h"
#include "platform/base/PosixIo.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "platform/log/EvDebugFileInstance.h"
#include "platform/log/LogIds.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/msg/XMLSerializationSupport.h"
#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "src/download/retrieval/appliance/AppliancePaths.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/CPatchDebug.h"

namespace appliance = nPatchDownload::appliance;
using nPatchDownload::CPatchInstallCommon;
using UpdatePatches::BinaryV11;
using UpdatePatches::File;
using UpdatePatches::QDApplianceOSInfo;
using UpdatePatches::QDApplianceOSInfoList;
using UpdatePatches::QDApplianceUnixOSInfo;
using UpdatePatches::UnixQDApplianceOSPatches;

namespace {

// An array and not a pointer, because retrieveMiniConfigFile takes the length of the suffix from
// its sizeof.
constexpr const char kXml[] = ".xml";

// The update server's log, for functions that have no log of their own.
struct DefaultLog {
    // Declared before log because log is initialized with its address. Members are destroyed in
    // reverse order, so file outlives log; swapping the two would break that.
    EvDebugFileInstance file;
    EvDebug log;
    DefaultLog() { log.initialize(&file, platform::log::kUpdateServerLogId, 0, false, ""); }
};

// Mode 0 is the plain existence test of access(). A path that passes can still fail to open or
// read, so later steps check their own results.
bool Accessible(const std::string& path) {
    return QDInstallCommonUtils::QDInstallAccess(path.c_str(), 0) == 0;
}

// The checksum is carried as text. For the configurations, the archive and the UNIX files it is
// written from a number; for listed Windows files it is the text that getPatchFilesList supplied.
File MakeFile(const std::string& name, const std::string& checksum) {
    File file;
    file.SetString(File::kName, name);
    file.SetString(File::kChecksum, checksum);
    return file;
}

std::string Backslashed(std::string path) {
    WinPath(path);
    return path;
}

// The file's standard CRC-32; false when it cannot be computed.
bool CrcOf(const std::string& path, EvDebug& log, uint64_t& crc) {
    // CalculateCRC reports through a CPatchDebug, so the caller's log is wrapped in one for the
    // call. Its success value is 0, which is turned into true here.
    nPatchDownload::CPatchDebug sink(log);
    return CPatchInstallCommon::CalculateCRC(true, path, crc, sink) == 0;
}

// The name a file below `folder` travels under: "QDAppliance" + the rest of its path, in
// backslash form; empty when the path does not hold the folder.
std::string TravellingName(const std::string& folder, const std::string& path) {
    // The folder must be spelled in path exactly as it is passed in, separators included. With the
    // folder "/c/ap" and the path "/c/ap/x.xml" the match is at 0, the rest from position 5 is
    // "/x.xml", and the result is "QDAppliance\x.xml". The rest brings its own separator, so none
    // is added.
    const size_t at = path.find(folder);
    if (at == std::string::npos)
        return {};
    return Backslashed(std::string(appliance::kApplianceFolder) + path.substr(at + folder.size()));
}

}  // namespace

// Handles the entries in turn and hands each to the extractor for its type. Files are gathered in
// a local list and moved to out only when the extractor succeeds, so a failing entry adds nothing,
// but families finished before it stay in out when false is returned.
bool ExtractAppliancePatchesFromCache(std::string folder, QDApplianceOSInfoList list,
                                      const FullVersion& version,
                                      const std::string& remoteCacheName,
                                      tApplianceFilesByFamily& out) {
    static const char* const kFn = "ExtractAppliancePatchesFromCache";
    DefaultLog d;
    std::vector<QDApplianceOSInfo> entries;
    list.GetObjectList(QDApplianceOSInfoList::kOSInfoList, entries);
    if (entries.empty())
        return true;
    // One pass over the UNIX configuration covers all UNIX systems, as the extractor does not use
    // the entry. A second UNIX entry would add the same files again, so it falls through to the
    // skipping branch below.
    bool unixDone = false;
    for (const QDApplianceOSInfo& entry : entries) {
        int64_t type = 0;
        std::string name;
        // An entry without a type or a name is passed over and does not make the whole call fail.
        if (!entry.GetInt(QDApplianceOSInfo::kType, type) ||
            !entry.GetString(QDApplianceOSInfo::kName, name)) {
            d.log.DebugLvl(kFn, 0, "Ignoring invalid OS info node");
            continue;
        }
        d.log.DebugLvl(kFn, 2, "Now checking appliance OS [%s] with type [%d]", name.c_str(),
                       static_cast<int>(type));
        const auto family = static_cast<UpdatePatches::QDApplianceMainOSType>(type);
        std::vector<File> files;
        bool ok = false;
        if (type == UpdatePatches::QDAPPLIANCE_UNIX && !unixDone) {
            d.log.DebugLvl(kFn, 2, "Found appliance OS [%s]",
                           CPatchInstallCommon::GetQDApplianceOSName(family).c_str());
            ok = ExtractUnixOSApplPatchesFromCache(folder, entry, remoteCacheName, version, files);
        } else if (type == UpdatePatches::QDAPPLIANCE_WINDOWS ||
                   type == UpdatePatches::QDAPPLIANCE_MSSQL) {
            d.log.DebugLvl(kFn, 2, "Found appliance OS [%s]",
                           CPatchInstallCommon::GetQDApplianceOSName(family).c_str());
            ok = ExtractWinOSApplPatchesFromCache(folder, entry, version, files);
        } else {
            d.log.DebugLvl(kFn, 2, "Skipping calculating of unsupported Appliance OS type [%d]",
                           static_cast<int>(type));
            continue;
        }
        if (!ok) {
            d.log.DebugLvl(kFn, 0, "Failed to caluclate all OS patch files for [%s]", name.c_str());
            return false;
        }
        d.log.DebugLvl(kFn, 2, "Successfully caluclated all OS patch files for [%s]", name.c_str());
        // Indexing creates the family even when no files were found, so a family handled
        // successfully appears in out with an empty list. Files are appended because several
        // Windows or MSSQL entries may have the same type.
        std::vector<File>& held = out[family];
        held.insert(held.end(), files.begin(), files.end());
        if (type == UpdatePatches::QDAPPLIANCE_UNIX)
            unixDone = true;
    }
    return true;
}

// Asks getPatchFilesList for the files the configuration names for this one OS, adds them, and
// puts the configuration file itself last.
bool ExtractWinOSApplPatchesFromCache(std::string folder, QDApplianceOSInfo entry,
                                      const FullVersion& version, std::vector<File>& out) {
    static const char* const kFn = "ExtractWinOSApplPatchesFromCache";
    DefaultLog d;
    const std::string config = folder + "/" + appliance::kWindowsConfigName;
    // A cache without this configuration has nothing to offer for the family. That is a success
    // with out unchanged, so the caller goes on to its other entries.
    if (!Accessible(config)) {
        d.log.DebugLvl(kFn, 0,
                       "Windows appliance OS pacthes configuration file [%s] does not exists, "
                       "ignore syncing OS patch files",
                       config.c_str());
        return true;
    }
    int64_t type = 0;
    std::string name;
    // This check and the two after it also return true with nothing added. An entry that cannot be
    // used therefore does not stop the families that follow it.
    if (!entry.GetInt(QDApplianceOSInfo::kType, type) ||
        !entry.GetString(QDApplianceOSInfo::kName, name)) {
        d.log.Debug(kFn, "Either OS type or OS name is not set, ignoring syncing OS patch files");
        return true;
    }
    if (type != UpdatePatches::QDAPPLIANCE_WINDOWS && type != UpdatePatches::QDAPPLIANCE_MSSQL) {
        d.log.Debug(kFn, "OS type is neither Windows nor MSSQL, ignoring syncing OS patch files");
        return true;
    }
    if (name.empty()) {
        d.log.Debug(kFn, "OS name is empty, ignoring syncing OS patch files");
        return true;
    }
    // Exactly one of these sets receives the name and the other stays empty, so the configuration
    // is searched for the OS either as a Windows or as an SQL name, never as both.
    std::set<std::string> windowsNames;
    std::set<std::string> sqlNames;
    (type == UpdatePatches::QDAPPLIANCE_WINDOWS ? windowsNames : sqlNames).insert(name);
    nPatchDownload::tApplianceFilesMap sides;
    // Success is 0. Any other result fails this family, and through it the whole of
    // ExtractAppliancePatchesFromCache.
    if (nPatchDownload::CSoftwareRetrieval::getPatchFilesList(config, windowsNames, sqlNames, sides,
                                                              version, d.log, false) != 0) {
        d.log.Debug(kFn, "Failed to get Windows appliance OS patch files list");
        return false;
    }
    for (const auto& [side, info] : sides) {
        d.log.Debug(
            kFn, "Now adding all appliance files for Side [%s:%s]",
            side.version.formatted_str(FullVersion::eFormatFolderName).c_str(),
            CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(side.osId), false));
        // Only the pendingFiles of each list are taken. The key of the list plays no part in what
        // is added.
        for (const auto& [list, listed] : info.files)
            for (const BinaryV11& file : listed.pendingFiles) {
                // Path and checksum go into the list just as getPatchFilesList supplied them,
                // without the conversion to backslashes that UNIX files get.
                const std::string path = file.GetStringOr(BinaryV11::kPath);
                const std::string checksum = file.GetStringOr(BinaryV11::kChecksum);
                out.push_back(MakeFile(path, checksum));
                d.log.Debug(kFn, "   Adding Win Appliance file [%s] with checksum [%s]",
                            path.c_str(), checksum.c_str());
            }
    }
    // The files added above stay in out if this fails; only the entry for the configuration itself
    // is dropped, and the family still succeeds.
    uint64_t crc = 0;
    if (!CrcOf(config, d.log, crc)) {
        d.log.Debug(kFn,
                    "Cannot calcualte the checksum of appliance config file at [%s], it is left "
                    "out of the list",
                    config.c_str());
        return true;
    }
    out.push_back(
        MakeFile(std::string(appliance::kApplianceFolder) + "/" + appliance::kWindowsConfigName,
                 CZuString::Format("{1}", static_cast<unsigned long long>(crc)).str()));
    return true;
}

namespace {

constexpr const char* kUnixFn = "ExtractUnixOSApplPatchesFromCache";

// Reads the UNIX appliance configuration `config` into `patches`; false (logged) when it cannot
// be loaded or decoded.
bool LoadUnixAppliancePatches(EvDebug& log, const std::string& config,
                              UnixQDApplianceOSPatches& patches) {
    log.DebugLvl(kUnixFn, 1, "Finding UNIX appliance OS pacthes from configutration file [%s]",
                 config.c_str());
    std::string text;
    // The loader returns 0 on success, unlike the functions around it that return true.
    if (loadQDApplianceConfigFile(config, text) != 0) {
        log.DebugLvl(kUnixFn, 0, "Unable to load appliance config file [%s]", config.c_str());
        return false;
    }
    // The order matters: the subsystem is registered and the decoder initialized before
    // unSerialize turns the text into patches.
    UpdatePatches::RegisterSubsystem();
    if (XMLDecoder::initialize() != 0) {
        log.DebugLvl(kUnixFn, 0, "Failed to initialize XMLDecoder");
        return false;
    }
    if (const int rc = XMLDecoder::unSerialize(text, patches); rc != 0) {
        log.DebugLvl(kUnixFn, 0, "Failed to unserialize XML file [%s] with error code [%d]",
                     config.c_str(), rc);
        return false;
    }
    // The level is tested first because the object has to be serialized again just for this
    // message, which would be wasted work at lower levels.
    if (log.GetDebugLevel() >= 10) {
        std::string shown;
        patches.serialize(shown);
        log.DebugLvl(kUnixFn, 10, "XML File = %s", shown.c_str());
    }
    return true;
}

// The files the cache holds below its UNIX appliance folder (listed at debug level 10).
std::set<std::string> HeldUnixApplianceFiles(EvDebug& log, const std::string& folder) {
    std::vector<std::string> present;
    // A failed listing is logged and the call goes on with whatever was collected. If that is
    // nothing, no file of the configuration counts as held, but the configuration and the archive
    // can still be sent.
    if (!GetAllFilesInDir(folder, appliance::kUnixFolder, present, true))
        log.DebugLvl(kUnixFn, 0, "Failed to get the list of files present at [%s]",
                     (folder + "/" + appliance::kUnixFolder).c_str());
    if (log.GetDebugLevel() == 10 && !present.empty()) {
        log.DebugLvl(kUnixFn, 1, "Local cache appliance files size = [%zu]", present.size());
        log.DebugLvl(kUnixFn, 1, "The list of appliance files in cache");
        int number = 0;
        for (const std::string& file : present)
            log.DebugLvl(kUnixFn, 1, "[%d] -> [%s]", ++number, file.c_str());
    }
    // Returned as a set because AddHeldFilesOfOS looks up each configured path in it.
    return std::set<std::string>(present.begin(), present.end());
}

// Adds to `out` the files of one appliance OS's list that the cache holds. False (logged) for a
// file outside the appliance folder or with a checksum that is no number.
bool AddHeldFilesOfOS(EvDebug& log, const QDApplianceUnixOSInfo& os,
                      const std::set<std::string>& held, const std::string& config,
                      std::vector<File>& out) {
    const std::string name = os.GetStringOr(QDApplianceUnixOSInfo::kOSName);
    std::vector<BinaryV11> files;
    os.GetObjectList(QDApplianceUnixOSInfo::kFiles, files);
    // An OS without a name or without files has nothing to add, which is a success, so the
    // remaining systems are still processed.
    if (name.empty() || files.empty())
        return true;
    log.DebugLvl(kUnixFn, 2, "Processing files for appliance OS [%s]", name.c_str());
    for (const BinaryV11& file : files) {
        const std::string path = file.GetStringOr(BinaryV11::kPath);
        // Tested before the check below, so an entry without a path is skipped and does not fail
        // the family.
        if (path.empty())
            continue;
        // Done before asking whether the cache holds the file, so a path outside the folder fails
        // the family even if no such file exists here. Files already in out do no harm then:
        // ExtractAppliancePatchesFromCache discards its local list when the extractor returns
        // false.
        if (!appliance::IsConfinedRelativePath(path)) {
            log.DebugLvl(kUnixFn, 0,
                         "Refusing UNIX appliance file [%s] of [%s]: it does not lie below "
                         "the appliance folder",
                         path.c_str(), config.c_str());
            return false;
        }
        // The held names are relative paths with forward slashes, so the configured path is
        // brought to that form for the lookup; otherwise a path written with backslashes would be
        // taken for a file the cache lacks.
        if (held.count(appliance::Slashed(path)) == 0) {
            log.DebugLvl(kUnixFn, 10, "Not adding file [%s] to the list of UNIX appliance files",
                         path.c_str());
            continue;
        }
        uint64_t checksum = 0;
        // Reached only for files the cache holds, so a malformed checksum of any other file does
        // not matter. The text sent is written from the parsed number and not copied from the
        // configuration.
        if (!appliance::ParseChecksum(file.GetStringOr(BinaryV11::kChecksum), checksum)) {
            log.DebugLvl(kUnixFn, 0,
                         "Refusing UNIX appliance file [%s]: checksum [%s] is no "
                         "number",
                         path.c_str(), file.GetStringOr(BinaryV11::kChecksum).c_str());
            return false;
        }
        // The configured path is relative to the appliance folder and has no leading separator, so
        // one is put in here, unlike in TravellingName, where the rest of the path brings it
        // along.
        const std::string sent = Backslashed(std::string(appliance::kApplianceFolder) + "/" + path);
        out.push_back(MakeFile(
            sent, CZuString::Format("{1}", static_cast<unsigned long long>(checksum)).str()));
        log.DebugLvl(kUnixFn, 2, "Added file [%s] to the list of UNIX appliance files",
                     sent.c_str());
    }
    return true;
}

// Adds to `out` the configuration and the archive themselves, with their checksums. False
// (logged) when a checksum cannot be computed or a file has no name to travel under.
bool AddConfigAndArchive(EvDebug& log, const std::string& folder, const std::string& config,
                         const std::string& repodata, std::vector<File>& out) {
    // Iterates over the addresses of the two parameters so that comparing with &config below tells
    // which file is in hand. Looping over copies would make that comparison fail for both.
    for (const std::string* path : {&config, &repodata}) {
        uint64_t crc = 0;
        // Stricter than the Windows case: without a checksum for either file the whole UNIX family
        // fails, and neither the configuration nor the archive is sent without the other.
        if (!CrcOf(*path, log, crc)) {
            if (path == &config)
                log.DebugLvl(kUnixFn, 0, "Unable to find checksum of file [%s/%s] ", folder.c_str(),
                             appliance::kUnixConfigName);
            else
                log.DebugLvl(kUnixFn, 0, "Unable to find checksum of  file [%s/%s] at path [%s] ",
                             appliance::kUnixFolder, "repodata.tar", folder.c_str());
            return false;
        }
        // Works for the standard names and for the mini configuration alike, since both paths were
        // built from folder. An empty result means that the folder does not occur in the path, and
        // the family fails.
        const std::string name = TravellingName(folder, *path);
        if (name.empty()) {
            if (path == &config)
                log.Debug(kUnixFn, "Cannot find valid appliance config path from [%s]",
                          path->c_str());
            else
                log.Debug(kUnixFn, "Cannot find valid appliance repodata path from [%s]",
                          path->c_str());
            return false;
        }
        // An unsigned 64-bit number has at most 20 decimal digits, so the buffer has ample room
        // for them and the terminating zero.
        char checksum[100];
        std::snprintf(checksum, sizeof checksum, "%llu", static_cast<unsigned long long>(crc));
        out.push_back(MakeFile(name, checksum));
        log.DebugLvl(kUnixFn, 2, "Windows checksum: Calculated=[%lld] Converted=[%s]",
                     static_cast<long long>(crc), checksum);
        if (path == &config)
            log.DebugLvl(kUnixFn, 2,
                         "Added file [%s] to the list of UNIX appliance files present at [%s] "
                         "with checksum [%s]",
                         appliance::kUnixConfigName, folder.c_str(), checksum);
        else
            log.DebugLvl(kUnixFn, 2,
                         "Added file [%s/%s] to the list of UNIX appliance files present at "
                         "[%s] with checksum [%s]",
                         appliance::kUnixFolder, "repodata.tar", folder.c_str(), checksum);
    }
    return true;
}

}  // namespace

// The entry is left unnamed because the configuration lists all UNIX systems together. The steps
// are: choose the configuration and archive, check that both exist, decode the configuration, add
// the listed files the cache holds, and finally add the configuration and archive themselves.
bool ExtractUnixOSApplPatchesFromCache(std::string folder, QDApplianceOSInfo /*entry*/,
                                       const std::string& remoteCacheName,
                                       const FullVersion& version, std::vector<File>& out) {
    DefaultLog d;
    // Must come before any path is built from folder. The paths returned by retrieveMiniConfigFile
    // are in slash form, and TravellingName would not find a folder written with backslashes
    // inside them.
    UnixPath(folder);
    // An empty name is let through, and the search for a mini configuration then runs with an
    // empty name part. The check comes first so that a refused name never reaches the file name
    // prefix.
    if (!remoteCacheName.empty() && !appliance::IsPlainNamePart(remoteCacheName)) {
        d.log.DebugLvl(kUnixFn, 0,
                       "Refusing remote cache name [%s]: it cannot name a mini configuration file",
                       remoteCacheName.c_str());
        return false;
    }
    // The standard pair is filled in first. retrieveMiniConfigFile replaces both paths or neither,
    // so a configuration is never combined with the archive of another one.
    std::string config = folder + "/" + appliance::kUnixConfigName;
    std::string repodata = folder + "/" + appliance::kUnixFolder + "/repodata.tar";
    bool flag = false;
    if (retrieveMiniConfigFile(folder, remoteCacheName, version, config, repodata, flag, d.log)) {
        d.log.Debug(kUnixFn,
                    "Found mini config file path [%s] and repodata path [%s] for Remote Cache "
                    "[%s]",
                    config.c_str(), repodata.c_str(), remoteCacheName.c_str());
    } else {
        d.log.Debug(kUnixFn,
                    "Not found mini config file path for Remote Cache [%s], will use old one.",
                    remoteCacheName.c_str());
    }
    // If either file is missing, nothing is sent and the call still succeeds. This holds for a
    // mini configuration too: when its archive is absent there is no return to the standard pair.
    for (const std::string* path : {&config, &repodata}) {
        if (!Accessible(*path)) {
            d.log.DebugLvl(kUnixFn, 1,
                           "Cannot calculate UNIX appliance OS pacthes as configuration file [%s] "
                           "does not exists",
                           path->c_str());
            return true;
        }
    }
    UnixQDApplianceOSPatches patches;
    if (!LoadUnixAppliancePatches(d.log, config, patches))
        return false;
    // Read once for all systems, so the folder is not walked again for each OS in the list.
    const std::set<std::string> held = HeldUnixApplianceFiles(d.log, folder);
    std::vector<QDApplianceUnixOSInfo> oses;
    patches.GetObjectList(UnixQDApplianceOSPatches::kUnixOSList, oses);
    for (const QDApplianceUnixOSInfo& os : oses) {
        if (!AddHeldFilesOfOS(d.log, os, held, config, out))
            return false;
    }
    // Comes last, so the configuration and archive are added only after the files of every listed
    // OS have been accepted.
    return AddConfigAndArchive(d.log, folder, config, repodata, out);
}

// Looks in the appliance folder for a file named after the remote cache and derives the archive
// from the repository part of that name. The first match in the order given by ReadNames wins. On
// false, both output paths are untouched and the caller keeps its standard pair.
bool retrieveMiniConfigFile(const std::string& folder, const std::string& remoteCacheName,
                            const FullVersion& /*version*/, std::string& configFile,
                            std::string& repodataFile, bool& /*flag*/, EvDebug& log) {
    static const char* const kFn = "retrieveMiniConfigFile";
    const std::string prefix = std::string(appliance::kMiniConfigPrefix) + remoteCacheName +
                               appliance::kMiniConfigSeparator;
    log.DebugLvl(kFn, 8, "Browsing folder [%s]", folder.c_str());
    platform::base::DirHolder dir = platform::base::OpenDir(folder.c_str());
    if (!dir) {
        log.Debug(kFn, "Cannot open folder [%s] with error [%s], continuing", folder.c_str(),
                  std::strerror(errno));
        return false;
    }
    std::vector<std::string> names;
    // ReadNames hands back the error number itself, so the message uses that value and not errno.
    if (const int error = platform::base::ReadNames(dir.get(), names); error != 0) {
        log.Debug(kFn, "Cannot get entry on [%s] with error [%s], continuing", folder.c_str(),
                  std::strerror(error));
        return false;
    }
    // The sizeof of the array counts the terminating zero: 5 - 1 = 4 characters for ".xml".
    const size_t suffix = sizeof kXml - 1;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        // lstat does not follow links, so a symbolic link is not a regular file here and is
        // skipped below, whatever it points to. An entry that cannot be examined ends the search
        // with false, and the caller goes on with the standard files.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            log.Debug(kFn, "Cannot stat on [%s] with error [%s], continuing", path.c_str(),
                      std::strerror(errno));
            return false;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        // The length is tested first so that the subtraction after it cannot wrap around for a
        // short name. It also demands at least one character for the repository: with a prefix of
        // 10 characters, a name of 14 is skipped and one of 15 goes on to the suffix test.
        if (name.size() <= prefix.size() + suffix ||
            name.compare(name.size() - suffix, suffix, kXml) != 0) {
            log.DebugLvl(kFn, 2, "Skipping file [%s]", name.c_str());
            continue;
        }
        // Only a file of the cache's whole name: "hub" does not take "hub_-_east"'s.
        std::string repository;
        // Also fills repository, the part of the name from which the archive path is made below.
        if (!appliance::IsMiniConfigOf(name, prefix, repository))
            continue;
        log.Debug(kFn, "Found mini config file [%s], try retrieving the repodata", path.c_str());
        log.Debug(kFn, "Repodata string is [%s] for Remote Cache [%s]", repository.c_str(),
                  remoteCacheName.c_str());
        // Both outputs are set together, directly before the only successful return, so the caller
        // never sees one changed without the other.
        configFile = path;
        repodataFile = folder + "/" + appliance::kUnixFolder + "/" + repository + ".tar";
        UnixPath(configFile);
        UnixPath(repodataFile);
        return true;
    }
    return false;
}

// Returns 0 on success and 1 on failure. The file is read into a local string first, so text keeps
// its old value when opening or reading fails.
int loadQDApplianceConfigFile(const std::string& file, std::string& text) {
    static const char* const kFn = "loadQDApplianceConfigFile";
    DefaultLog d;
    // A symbolic link as the last part of the path is not followed, so opening it fails. O_CLOEXEC
    // keeps the descriptor from programs started meanwhile, and UniqueFd closes it on every
    // return.
    const platform::base::UniqueFd fd =
        platform::base::OpenNoFollow(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (!fd) {
        d.log.DebugLvl(kFn, 0, "Cannot to open file [%s] with error [%d:%s]", file.c_str(), errno,
                       std::strerror(errno));
        return 1;
    }
    std::string content;
    if (const int error = platform::base::ReadToEnd(fd.get(), content); error != 0) {
        d.log.Debug(kFn, "Failed to read file [%s] with error [%d: %s]", file.c_str(), error,
                    std::strerror(error));
        return 1;
    }
    d.log.DebugLvl(kFn, 2, "Current file [%s] size is [%lld] [%u]", file.c_str(),
                   static_cast<long long>(content.size()), static_cast<unsigned>(content.size()));
    // The text ends at the first zero byte: "ab", a zero and "cd" give "ab". The size logged above
    // is that of the whole file, so it can be larger than the text handed on.
    const size_t nul = content.find('\0');
    text = nul == std::string::npos ? content : content.substr(0, nul);
    return 0;
}

// Builds root/QDMedia/release/name for each directory name and appends it to out, which is not
// cleared first. It returns 1 in every case, also for an empty list, so the result says nothing
// about how many paths were added.
int addClientCacheReleasePathToValidSPDirNames(std::string root, int releaseId, int osId,
                                               std::vector<std::string> names,
                                               std::vector<std::string>* out) {
    static const char* const kFn = "addClientCacheReleasePathToValidSPDirNames";
    DefaultLog d;
    for (const std::string& name : names) {
        d.log.DebugLvl(kFn, 10, "Processing directory [%s]", name.c_str());
        std::string path = root + "/QDMedia/" + GetRelNameFromId(releaseId) + "/" + name;
        // The separators follow the OS passed in, not the machine this runs on, and the whole path
        // is converted, root included: for a Windows client "C:/x" also becomes "C:\x".
        if (IsUnix(osId))
            UnixPath(path);
        else
            WinPath(path);
        // A null out is allowed; the paths are then only written to the log.
        if (out != nullptr)
            out->push_back(path);
        d.log.DebugLvl(kFn, 10, "Feature Release path [%s] to delete", path.c_str());
    }
    return 1;
}
