/*
 * Keeps each cache update request as an XML file named by its Unix second and clears out the old
 * ones. Writing and pruning both start with CreateTempDirectory, which makes or checks the folder,
 * and then open it once. From there they work relative to that open descriptor instead of
 * resolving the folder path again. The writer removes an entry of the same name before creating
 * its own, while the prune lists the names first and deletes only what passes a name, type and age
 * test.
 */
#include "src/bookkeeping/cachecontent/CacheUpdateRequestLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/PosixIo.h"
#include "platform/base/time/FXTime.h"
#include "platform/fs/FXFolder.h"
#include "platform/fs/FXPath.h"
#include "platform/settings/QDPI_Base.h"

const char* CACHE_UPDATE_REQ_LOG_FILE_NAME = "cacheUpdateRequest";

namespace {

constexpr const char* kLogFolderName = "DownloadSoftware";
constexpr const char* kLogFileExtension = ".xml";

// The folder, opened without following a symbolic link at its last step; invalid (and logged)
// when it cannot be.
platform::base::UniqueFd OpenLogFolder(const std::string& folder, EvDebug& log,
                                       const char* function, long job) {
    platform::base::UniqueFd fd =
        platform::base::OpenNoFollow(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (!fd)
        log.DebugLvl(function, 1, job, "Cannot open folder [%s]. Error code [%d]", folder.c_str(),
                     errno);
    return fd;
}

}  // namespace

namespace upd::bookkeeping {

bool IsRequestLogFileName(const std::string& name) {
    const std::string prefix = std::string(CACHE_UPDATE_REQ_LOG_FILE_NAME) + "_";
    const std::string suffix = kLogFileExtension;
    // The strict size test demands at least one character between prefix and suffix. The prefix
    // has 19 characters and the suffix 4, so a name of 23 is refused and 24 is the shortest
    // accepted. It also runs first so that the subtraction in the suffix comparison cannot wrap
    // below zero.
    if (name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return true;
}

}  // namespace upd::bookkeeping

// `folder` is assigned before the path is created or checked, so after a false return it may
// already hold the path and must not be used.
bool CreateTempDirectory(std::string& folder, EvDebug& log, int jobId) {
    static const char* const kFunction = "[CreateTempDirectory]";
    const long job = jobId;
    const std::string temp = QDPI_Base::getVeltraneTempDirectory();
    if (temp.empty()) {
        log.DebugLvl(kFunction, 1, job, "Failed to create directory [%s]. Error code [%d]",
                     kLogFolderName, ENOENT);
        return false;
    }
    folder = temp + "/" + kLogFolderName;
    if (!FXPath::DoesPathExist(folder.c_str())) {
        const CZuError created = FXFolder::CreateFoldersIteratively(folder.c_str());
        if (created.IsError()) {
            log.DebugLvl(kFunction, 1, job, "Failed to create directory [%s]. Error code [%d]",
                         folder.c_str(), static_cast<int>(created.GetErrorCode()));
            return false;
        }
    }
    // Whatever stands there must be a folder of its own, not a link to somewhere else.
    struct stat info {};
    // lstat reports on the entry itself, so a link to a folder fails S_ISDIR here even though
    // DoesPathExist may have found it. It runs for a folder just created as well as for one that
    // was already there.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        log.DebugLvl(kFunction, 1, job, "Failed to create directory [%s]. Error code [%d]",
                     folder.c_str(), ENOTDIR);
        return false;
    }
    return true;
}

bool LogXMLToTempDirectory(std::string& xml, EvDebug& log, int jobId) {
    static const char* const kFunction = "[LogXMLToTempDirectory]";
    const long job = jobId;
    std::string folder;
    if (!CreateTempDirectory(folder, log, jobId))
        return false;
    const std::string name = std::string(CACHE_UPDATE_REQ_LOG_FILE_NAME) + "_" +
                             std::to_string(static_cast<long long>(FXTime::GetUnixTime())) +
                             kLogFileExtension;
    // Held open until the function returns: the removal and the creation below both resolve the
    // name against this descriptor, so they act in the same folder even if the path is renamed in
    // between.
    platform::base::UniqueFd dir = OpenLogFolder(folder, log, kFunction, job);
    if (!dir) {
        log.DebugLvl(kFunction, 1, job, "Failed to open log file");
        return false;
    }
    // A file of this second is replaced: the entry goes first (a link is removed as a link), and
    // the new file is created only where nothing stands.
    if (unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
        // Logged without returning. If the old entry still stands, O_EXCL makes the creation below
        // fail, and that failure ends the call.
        log.DebugLvl(kFunction, 1, job, "Cannot replace [%s/%s]. Error code [%d]", folder.c_str(),
                     name.c_str(), errno);
    }
    platform::base::UniqueFd file = platform::base::OpenAtNoFollow(
        dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (!file) {
        log.DebugLvl(kFunction, 1, job, "Failed to open log file");
        return false;
    }
    const int written = platform::base::WriteAll(file.get(), xml);
    // Closed by hand because some write errors surface only at close, and a destructor could not
    // report them. The close runs even after a failed write, and the write's error takes
    // precedence in the log line.
    const int closed = file.Close();
    if (written != 0 || closed != 0) {
        log.DebugLvl(kFunction, 1, job, "Failed to write log file [%s/%s]. Error code [%d]",
                     folder.c_str(), name.c_str(), written != 0 ? written : closed);
        return false;
    }
    return true;
}

bool PruneOldEntriesFromTempDirectory(EvDebug& log, int jobId) {
    static const char* const kFunction = "[PruneOldEntriesFromTempDirectory]";
    const long job = jobId;
    std::string folder;
    if (!CreateTempDirectory(folder, log, jobId))
        return false;
    // With a current time of 1700000000 the cutoff is 1700000000 - 7776000 = 1692224000. A file
    // modified exactly at the cutoff is kept, one a second older goes.
    const int64_t cutoff = FXTime::GetUnixTime() - upd::bookkeeping::kRequestLogRetentionSeconds;
    platform::base::UniqueFd dirFd = OpenLogFolder(folder, log, kFunction, job);
    if (!dirFd)
        return true;
    const int dirDescriptor = dirFd.get();
    // The listing takes ownership of the descriptor it is given, so it gets a duplicate. The
    // original stays with dirFd for the fstatat and unlinkat calls in the loop.
    platform::base::UniqueFd listingFd(dup(dirDescriptor));
    platform::base::DirHolder listing = platform::base::OpenDir(std::move(listingFd));
    // All names are collected before the first removal, so the folder is not changed while it is
    // still being read.
    std::vector<std::string> names;
    if (!listing || platform::base::ReadNames(listing.get(), names) != 0) {
        log.DebugLvl(kFunction, 1, job, "Cannot list folder [%s]. Error code [%d]", folder.c_str(),
                     errno);
        return true;
    }
    for (const std::string& name : names) {
        if (!upd::bookkeeping::IsRequestLogFileName(name))
            continue;
        // The age comes from the modification time, not from the digits in the name.
        // AT_SYMLINK_NOFOLLOW makes a link report itself as a link, so S_ISREG turns it away. An
        // entry that has vanished since the listing is passed over silently.
        struct stat info {};
        if (fstatat(dirDescriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_mtime >= cutoff)
            continue;
        if (unlinkat(dirDescriptor, name.c_str(), 0) != 0)
            log.DebugLvl(kFunction, 1, job, "Cannot delete [%s/%s]. Error code [%d]",
                         folder.c_str(), name.c_str(), errno);
    }
    return true;
}
