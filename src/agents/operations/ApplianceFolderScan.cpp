// The appliance names of the central cache's appliance folder: each non-empty sub-folder of its
// "Windows" and "MSSQL" folders names one appliance whose patches the cache holds.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fs/CZuDirectory.h"
#include "platform/log/EvDebug.h"
#include "src/agents/operations/RemoteCacheOperations.h"

namespace upd::agents {
namespace {

constexpr const char* kFn = "fillInOSSet";

// Whether the folder holds an entry; false with `error` set when it cannot be listed.
bool FolderHasEntries(const std::string& folder, bool& hasEntries, int& error) {
    CZuDirectory dir;
    const CZuError opened = dir.Open(folder.c_str(), "*");
    if (opened.IsError()) {
        // hasEntries is not written on a failure, so the caller may use it only after a true
        // result.
        error = opened.GetErrorCode();
        return false;
    }
    SZuDirEntry entry;
    bool end = false;
    const CZuError got = dir.GetEntry(entry, end);
    // Closing before the result is examined covers both the failed and the successful read.
    dir.Close();
    if (got.IsError()) {
        error = got.GetErrorCode();
        return false;
    }
    hasEntries = !end;
    return true;
}

}  // namespace

// Adds to names without clearing it, and the set drops duplicates. Failures are only logged, so
// the caller cannot tell a partial scan from a complete one.
void fillInOSSet(const std::string& folder, std::set<std::string>& names, EvDebug& log) {
    log.DebugLvl(kFn, 8, "Browsing folder [%s]", folder.c_str());
    CZuDirectory dir;
    const CZuError opened = dir.Open(folder.c_str(), "*");
    if (opened.IsError()) {
        log.DebugLvl(kFn, 0, "Cannot open folder [%s] with error [%s], continuing", folder.c_str(),
                     opened.GetErrorText().c_str());
        return;
    }
    for (;;) {
        SZuDirEntry entry;
        bool end = false;
        const CZuError got = dir.GetEntry(entry, end);
        if (got.IsError()) {
            log.DebugLvl(kFn, 0, "Cannot get entry on [%s] with error [%s], continuing",
                         folder.c_str(), got.GetErrorText().c_str());
            // Names collected before the failed read stay in the set, and the Close after the loop
            // still runs.
            break;
        }
        if (end)
            break;
        // Without this test the folder itself and its parent would pass the directory check below
        // and could be added as appliances.
        if (entry.name == "." || entry.name == "..")
            continue;
        // stat resolves a bare name against the process's working directory, so the scanned folder
        // has to be put in front.
        const std::string path = folder + "/" + entry.name;
        struct stat info {};
        // stat follows symbolic links, so a link to a folder is treated as a folder.
        if (::stat(path.c_str(), &info) != 0) {
            log.DebugLvl(kFn, 0, "Cannot stat on [%s] with error [%s], continuing", path.c_str(),
                         std::strerror(errno));
            break;
        }
        // Only folders name appliances: files are passed over.
        if (!S_ISDIR(info.st_mode))
            continue;
        bool hasEntries = false;
        int error = 0;
        // The check lists the sub-folder through its own CZuDirectory object while this loop's
        // listing stays open.
        if (!FolderHasEntries(path, hasEntries, error)) {
            log.DebugLvl(kFn, 0, "Cannot query size on folder [%s] with error [%d:%s], skipping it",
                         path.c_str(), error, std::strerror(error));
            continue;
        }
        if (!hasEntries) {
            log.DebugLvl(kFn, 2, "Appliance folder [%s] is empty, skipping it", path.c_str());
            continue;
        }
        log.DebugLvl(kFn, 1, "Adding [%s] from folder [%s]", entry.name.c_str(), folder.c_str());
        // The bare folder name is stored, not the path: a non-empty folder App1 beside a file
        // notes.txt adds just "App1".
        names.insert(entry.name);
    }
    dir.Close();
}

// Keeps the two kinds in separate sets, as DoAppliancePatchCommit takes them. A missing folder is
// no error and leaves its set as it was; UpdateDatabaseFromCentralCache skips the commit when both
// sets are empty.
void findAllWinSQLAppliances(const std::string& applianceFolder, std::set<std::string>& windows,
                             std::set<std::string>& mssql, EvDebug& log) {
    static const char* const kFind = "findAllWinSQLAppliances";
    struct stat info {};
    const std::string windowsFolder = applianceFolder + "/Windows";
    // The order matters: st_mode is meaningful only once stat has succeeded.
    if (::stat(windowsFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        log.DebugLvl(kFind, 1, "Searching windows appliance patches in [%s]",
                     windowsFolder.c_str());
        fillInOSSet(windowsFolder, windows, log);
    } else {
        log.DebugLvl(kFind, 2, "Folder [%s] is empty, skipping searching Win appliance patches",
                     windowsFolder.c_str());
    }
    const std::string mssqlFolder = applianceFolder + "/MSSQL";
    // info is reused from the Windows check, and the short-circuit keeps that older mode from
    // being read if this stat fails.
    if (::stat(mssqlFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        log.DebugLvl(kFind, 1, "Searching MSSQL appliance patches in [%s]", mssqlFolder.c_str());
        fillInOSSet(mssqlFolder, mssql, log);
    } else {
        // Reached when stat fails or the path is not a directory; a folder that exists is always
        // scanned above, whatever it holds.
        log.DebugLvl(kFind, 2, "Folder [%s] is empty, skipping searching MSSQL appliance patches",
                     mssqlFolder.c_str());
    }
}

}  // namespace upd::agents
