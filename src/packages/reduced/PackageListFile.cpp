// The reduced package list file of QDPackageCache: the media paths a client's packages need,
// one a line, written by CreatePkgInfoFile and read back by ComputeFileList.
//
// The file is written to a temporary name made exclusively in its folder and renamed into place,
// so a link planted at the list's name is replaced rather than followed, and a reader never sees
// half a list. Reading opens without following a link and accepts only relative lines that stay
// below the media location.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/PosixIo.h"
#include "platform/clock/Clock.h"
#include "src/cache/QDUpdateCache.h"
#include "src/packages/QDPackageCache.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"

using UpdatePatches::BinaryV11;
using UpdatePatches::PackageDesc;

namespace {

// The reader sleeps between attempts but not after the last one, so 61 attempts give 60 waits of
// 5000 ms, about five minutes before ComputeFileList gives up.
constexpr int kOpenAttempts = 61;
constexpr unsigned kOpenRetryMs = 5000;

// CreatePkgInfoFile and ComputeFileList both take the file name from here, so the same set name
// leads writer and reader to the same file. A change to the naming must stay in this one place.
// The parameter is a copy, so the caller's set name keeps its special characters.
std::string ListFileName(std::string setName) {
    replaceSpecialChars(setName, 0, '_');
    return setName + "-Out.txt";
}

// Creates the folder when it is missing; a link in its place is refused.
bool EnsureRealFolder(const std::string& folder) {
    struct stat st {};
    // lstat describes a link itself and not its target, which is what lets the S_ISDIR test below
    // turn a link away even when it points to a real folder.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (!recursiveCreateDir(folder.c_str())) {
            return false;
        }
        // The entry is examined again after creation, because st was not filled by the failed
        // first call and the type test must judge what is now on disk.
        if (::lstat(folder.c_str(), &st) != 0) {
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        // A plain file in the folder's place ends here as well as a link. No system call has
        // failed at this point, so errno is set by hand for CreatePkgInfoFile, which logs it.
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Whether a list line names a path below the media location: relative, no ".." component.
bool IsConfinedLine(const std::string& line) {
    // Both separators count as a root, and a colon in second position rules out drive forms such
    // as "C:\x" or "C:x". An empty line is refused too, though ComputeFileList has already skipped
    // those.
    if (line.empty() || line[0] == '/' || line[0] == '\\' || (line.size() >= 2 && line[1] == ':')) {
        return false;
    }
    size_t start = 0;
    // Walks the components between separators. For "a/.." the first is "a" (0 to 1) and the second
    // starts at 2 and is "..", so the line is refused. The whole component is compared, so "a..b"
    // passes. With a trailing separator, start equals the size for one last empty component, which
    // is still a valid position for compare; the next step goes past the size and ends the loop.
    while (start <= line.size()) {
        size_t end = line.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = line.size();
        }
        if (line.compare(start, end - start, "..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

// Chooses the folder that holds the list. With the temporary folder in use the mode is ignored and
// the name is "Install"; under the cache path, mode 3 gives "Install" and other modes "Upgrade".
// Writer and reader therefore have to use the same mode and folder setting to meet at one file. An
// empty result means that the temporary folder is wanted but not set, and both callers treat it as
// a failure.
std::string QDPackageCache::PackageListFolder(int mode) const {
    if (m_useTempFolder) {
        if (m_tempFolder.empty()) {
            return std::string();
        }
        std::string temp = m_tempFolder;
        StripTrailingBackslash(temp);
        return temp + "/" + "Install";
    }
    return m_cachePath + "/" + "Deployment" + "/" + (mode == 3 ? "Install" : "Upgrade");
}

// Works in two stages: first it reserves a staging file, then it asks QDUpdateCache for the media
// files of the packages and publishes their paths. Once the staging file exists, each return goes
// through publish, which renames it or removes it, so none is left behind. A failed computation
// still returns false although an empty list was put in place.
bool QDPackageCache::CreatePkgInfoFile(std::vector<uint32_t> pkgIds, std::string setName, int bsId,
                                       int mode, int updatePack) {
    static const char* const kTag = "CreatePkgInfoFile";
    const long job = static_cast<long>(m_jobId);
    const std::string folder = PackageListFolder(mode);
    if (folder.empty()) {
        m_errMsg += "Temp Directory is not set";
        m_log.DebugLvl(kTag, 0, job, "Temp Directory is not set");
        return false;
    }
    if (!EnsureRealFolder(folder)) {
        m_log.DebugLvl(kTag, 0, job, "Failed to create the directory [%s] with errno [%d]",
                       folder.c_str(), errno);
        return false;
    }
    const std::string path = folder + "/" + ListFileName(setName);
    // mkstemp overwrites the six X characters in this buffer with the name it picked, so staging
    // must be a writable string and holds the real name afterwards. Being in the same folder as
    // the list, it can be renamed without crossing a file system.
    std::string staging = path + ".XXXXXX";
    platform::base::UniqueFd fd(::mkstemp(staging.data()));
    if (!fd) {
        // errno is copied first, since building the message and logging may change it.
        const int error = errno;
        m_errMsg += "Failed to open file " + path;
        m_log.DebugLvl(kTag, 0, job, "Failed to open file [%s] with errno [%d]", path.c_str(),
                       error);
        return false;
    }
    // The list goes into place however the computation ends: empty when it failed.
    std::string text;
    // Captures by reference, so it writes whatever text holds at the moment of the call: nothing
    // on the early failure paths, the full list at the end. It closes the descriptor and so can
    // run only once per call of CreatePkgInfoFile.
    auto publish = [&]() {
        const int wrote = platform::base::WriteAll(fd.get(), text);
        const int closed = fd.Close();
        // The rename is tried only after both the write and the close succeeded, since a close can
        // still report a write error. On failure the previous list, if there was one, stays as it
        // was.
        if (wrote != 0 || closed != 0 || ::rename(staging.c_str(), path.c_str()) != 0) {
            // The first step that failed supplies the error code. For the rename that is errno,
            // which has to be read before unlink can overwrite it.
            const int error = wrote != 0 ? wrote : (closed != 0 ? closed : errno);
            ::unlink(staging.c_str());
            m_errMsg += "Failed to open file " + path;
            m_log.DebugLvl(kTag, 0, job, "Failed to open file [%s] with errno [%d]", path.c_str(),
                           error);
            return false;
        }
        return true;
    };

    QDUpdateCache cache(0, m_newDownload);
    // Outside the Unix family the binary set id is used directly as the OS id. A Unix binary set
    // can cover several systems, so the first name listed under it stands for the set.
    int osId = bsId;
    const bool unixFamily = isUnixBsId(bsId);
    if (unixFamily) {
        std::list<std::string> names;
        getOSNamesUnderBSIDLst({bsId}, names, false);
        if (names.empty()) {
            m_log.DebugLvl(kTag, 0, job, "Failed in GetOSIdFromName with bsId [%d]", bsId);
            publish();
            return false;
        }
        osId = GetOSIdFromName(names.front());
    }
    // The packages are passed on as records that carry the id and no other field.
    std::vector<PackageDesc> packages;
    for (uint32_t id : pkgIds) {
        PackageDesc desc;
        desc.SetInt(PackageDesc::kPackageId, id);
        packages.push_back(std::move(desc));
    }
    const std::string media = getDvdLocation(!unixFamily);
    const char* osName = GetOSNameFromId(osId);
    // The folder below the media location that holds this system's files: fixed names for OS ids 1
    // and 3, otherwise the OS name. An unknown id has a null name, which becomes an empty string
    // and is caught by the next test.
    const std::string payload = osId == 1   ? "BinaryPayload32"
                                : osId == 3 ? "BinaryPayload"
                                            : (osName != nullptr ? osName : "");
    if (payload.empty()) {
        // Without a payload folder the loose updates of every OS would be read.
        m_errMsg +=
            "Failed to compute media and update files required for remote activity from "
            "location " +
            media;
        m_log.DebugLvl(kTag, 0, job, "No payload folder name for OS Id [%d]", osId);
        publish();
        return false;
    }
    m_log.DebugLvl(kTag, 2, job, "Update pack number is [%d]", updatePack);
    std::string packName;
    // Below 1 the pack name stays empty and is passed on that way; an update pack of 5 gives
    // "CU5".
    if (updatePack < 1) {
        m_log.DebugLvl(kTag, 2, job, "Update pack level is not set set");
    } else {
        packName = "CU" + std::to_string(updatePack);
        m_log.DebugLvl(kTag, 2, job, "Update pack level is set to [%s]", packName.c_str());
    }
    _SPVersion sp;
    std::vector<UpdatePatches::File> spFiles;
    std::vector<UpdatePatches::File> looseFiles;
    std::vector<UpdatePatches::File> installerFiles;
    std::vector<BinaryV11> mediaFiles;
    // Lists the loose-update folder as release 16. The text of the list is then built from
    // mediaFiles alone.
    if (!cache.ReadCacheFilesPerRelOS(media + "/" + payload + "/" + "LooseUpdates", 16, osId, bsId,
                                      sp, &packages, &spFiles, &looseFiles, &installerFiles,
                                      &mediaFiles, true, packName)) {
        m_errMsg +=
            "Failed to compute media and update files required for remote activity from "
            "location " +
            media;
        m_log.DebugLvl(kTag, 0, job,
                       "Failed to compute media and update files required for remote activity "
                       "from location [%s], ",
                       media.c_str());
        publish();
        return false;
    }
    // One path a line, in the order the cache returned them. An empty path makes a blank line,
    // which ComputeFileList passes over.
    for (const BinaryV11& file : mediaFiles) {
        text += file.GetStringOr(BinaryV11::kPath) + "\n";
    }
    return publish();
}

// Reads the list and sorts its entries into files and folders. Both lists are appended to and
// totalSize is added to, without a reset, so the caller must start them at the values it wants.
// When a line fails, the entries before it remain in the lists and in the total.
bool QDPackageCache::ComputeFileList(std::string setName, std::string mediaLocation,
                                     std::list<std::string>& files, std::list<std::string>& folders,
                                     uint64_t& totalSize, int mode) {
    static const char* const kTag = "ComputeFileList";
    const long job = static_cast<long>(m_jobId);
    std::replace(mediaLocation.begin(), mediaLocation.end(), '\\', '/');
    StripTrailingBackslash(mediaLocation);
    m_log.DebugLvl(kTag, 2, job, "pkgloc = %s", mediaLocation.c_str());
    const std::string folder = PackageListFolder(mode);
    if (folder.empty()) {
        m_errMsg += "Temp Directory is not set";
        m_log.DebugLvl(kTag, 0, job, "Temp Directory is not set");
        return false;
    }
    if (!EnsureRealFolder(folder)) {
        m_log.DebugLvl(kTag, 0, job, "Failed to create the directory [%s]", folder.c_str());
        return false;
    }
    m_log.DebugLvl(kTag, 2, job, "pkgLoc = %s", folder.c_str());
    const std::string path = folder + "/" + ListFileName(setName);
    struct stat st {};
    // A list that was not written means there is nothing to add, and that is a success. Other
    // lstat errors go on to the open loop and are retried there. A link whose target is gone does
    // exist for lstat, so it also goes on and is refused by the open.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        return true;
    }
    platform::base::UniqueFd fd;
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        fd = platform::base::OpenNoFollow(path.c_str(), O_RDONLY);
        if (fd) {
            break;
        }
        const int error = errno;
        m_errMsg = "Could not open output file [" + path + "]";
        // ELOOP says that the path is a link, which waiting will not change, so it fails at once.
        // Other errors may pass and are tried again until the last attempt.
        if (error == ELOOP || attempt == kOpenAttempts) {
            m_log.DebugLvl(kTag, 0, job,
                           "Could not open output file [%s] to read, failing the job after "
                           "maximum no.of retries",
                           path.c_str());
            return false;
        }
        m_log.DebugLvl(kTag, 0, job,
                       "Could not open output file [%s] to read with errno [%d]. It will be "
                       "retried after sleep of 5 sec",
                       path.c_str(), error);
        ZUSLEEP_InTeRnAl(kOpenRetryMs);
    }
    std::string text;
    if (platform::base::ReadToEnd(fd.get(), text) != 0) {
        m_errMsg = "Could not open output file [" + path + "]";
        m_log.DebugLvl(kTag, 0, job, "Could not read output file [%s]", path.c_str());
        return false;
    }
    // The last line counts even without a newline. For "a\nb" the first line runs from 0 to 1,
    // start becomes 2, no newline is found, end becomes 3 and "b" is read.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Carriage returns go first, so that a list with CRLF endings gives usable names and a
        // line holding nothing else is seen as empty.
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        if (line.empty()) {
            continue;
        }
        // The test has to come before the line is joined to the media location and looked up. One
        // refused line fails the whole list instead of being skipped.
        if (!IsConfinedLine(line)) {
            m_errMsg += "[ File" + line + " is not below the media location ]";
            m_log.DebugLvl(kTag, 0, job, "File [%s] is not below the media location [%s]",
                           line.c_str(), mediaLocation.c_str());
            return false;
        }
        std::string full = mediaLocation + "/" + line;
        // The line may use backslashes, which are ordinary name characters on POSIX, so the joined
        // path is converted before the lookup. The line itself is stored with its own separators.
        std::replace(full.begin(), full.end(), '\\', '/');
        struct stat entry {};
        // A link is looked at as itself: it lands among the files with its own size, even if it
        // leads to a folder.
        if (::lstat(full.c_str(), &entry) != 0) {
            m_errMsg += "[ File" + full + " is missing ]";
            m_log.DebugLvl(kTag, 0, job, "File [%s] is missing or empty ", full.c_str());
            return false;
        }
        uint64_t size = 0;
        if (S_ISDIR(entry.st_mode)) {
            // A folder counts with the size of its contents. If that cannot be found out, the
            // folder is still listed and adds nothing to the total.
            if (GetDirectorySize(full.c_str(), size)) {
                totalSize += size;
            }
        } else {
            totalSize += static_cast<uint64_t>(entry.st_size);
        }
        m_log.DebugLvl(kTag, 10, job, "Non * pkgloc = %s File Being Added = %s",
                       mediaLocation.c_str(), line.c_str());
        (S_ISDIR(entry.st_mode) ? folders : files).push_back(line);
    }
    return true;
}
