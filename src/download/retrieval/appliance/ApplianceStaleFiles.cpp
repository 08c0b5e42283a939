/*
 * Walks a folder tree depth first and unlinks the files that neither the keep set nor the fixed
 * names protect. Clean reads entries and hands each to CleanEntry, which either calls Clean again
 * for a subfolder or asks Keeps and then Delete. Folders themselves are not removed, even when
 * emptied. The event and the keep set are borrowed references, and protection rests on exact text
 * comparison of full paths.
 */
#include "src/download/retrieval/appliance/ApplianceStaleFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/base/PosixIo.h"
#include "src/download/retrieval/appliance/AppliancePaths.h"
#include "src/download/retrieval/job/VerifiedFetch.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload::appliance {

namespace {

constexpr const char* kFn = "cleanStaleLocalApplianceFiles";

// The files the clean-up never deletes, by name.
bool IsKeptName(const std::string& name) {
    // The rfind call from position 0 is a prefix test. The names protect a file at whatever depth
    // it is found, since just the last path component is compared.
    return name == kUnixConfigName || name == kWindowsConfigName || name == kPlatformInfoName ||
           name.rfind(kMiniConfigPrefix, 0) == 0;
}

}  // namespace

int CStaleApplianceFiles::ReadEntry(DIR* dir, const std::string& /*folder*/, std::string& name,
                                    bool& end) {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            // readdir returns null both at the end and on failure, and errno alone tells them
            // apart, which is why it is zeroed before each call.
            end = errno == 0;
            return errno;
        }
        const std::string_view read = entry->d_name;
        if (read != "." && read != "..") {
            name = read;
            end = false;
            return 0;
        }
    }
}

uint32_t CStaleApplianceFiles::Clean(const std::string& folder) {
    platform::base::DirHolder dir = platform::base::OpenDir(folder.c_str());
    if (!dir) {
        m_event.Debug(kFn, "Unable to open directory [%s] with error: [%s]", folder.c_str(),
                      std::strerror(errno));
        return 0;
    }
    std::string name;
    bool end = false;
    if (const int error = ReadEntry(dir.get(), folder, name, end); error != 0) {
        m_event.Debug(kFn,
                      "Unable to get entry on directory [%s] with error: [%s], skipping cleaning "
                      "up current folder",
                      folder.c_str(), std::strerror(error));
        return 0;
    }
    // Deleting entries already read does not disturb the listing of the others.
    while (!end) {
        if (const uint32_t status = CleanEntry(folder, name); status != 0)
            return status;
        // The next name is read after the current entry is finished, so name can be reused. A
        // failure here gives 0, and a parent walk continues with its next entry.
        if (const int error = ReadEntry(dir.get(), folder, name, end); error != 0) {
            m_event.Debug(kFn,
                          "Cannot get entry in the dir [%s] with error [%s], skipping the cleanup",
                          folder.c_str(), std::strerror(error));
            return 0;
        }
    }
    return 0;
}

uint32_t CStaleApplianceFiles::CleanEntry(const std::string& folder, const std::string& name) {
    // The path must be spelled just as in the keep set. A folder passed with a trailing slash
    // would give "//" here, match no listed path and have its listed files deleted.
    const std::string path = folder + "/" + name;
    struct stat st {};
    // lstat reports a link to a directory as a link, so it misses the directory branch below and
    // goes to Keeps like a file.
    if (::lstat(path.c_str(), &st) != 0) {
        m_event.Debug(kFn, "Cannot stat on file [%s] with error [%s], continuing", path.c_str(),
                      std::strerror(errno));
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        if (name == kUnixFolder) {
            m_event.DebugLvl(kFn, 8, "Skipping cleanup for Unix folder, continuing.");
            return 0;
        }
        m_event.DebugLvl(kFn, 8, "Searching files to delete under [%s].", path.c_str());
        return Clean(path);
    }
    if (!Keeps(path, name))
        Delete(path);
    return 0;
}

bool CStaleApplianceFiles::Keeps(const std::string& path, const std::string& name) {
    if (IsKeptName(name)) {
        m_event.Debug(kFn, "Skipping file [%s]", path.c_str());
        return true;
    }
    if (m_keep.count(path) != 0)
        return true;
    // "<listed file>.partial": the start of a transfer the next fetch resumes.
    const std::string suffix = retrieval::PartialName("");
    // With "/c/a.bin" listed, "/c/a.bin.partial" stays. The size test comes first because the
    // subtractions would wrap on a shorter path.
    if (path.size() > suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        m_keep.count(path.substr(0, path.size() - suffix.size())) != 0) {
        m_event.DebugLvl(kFn, 8, "Keeping the partial copy [%s] of a listed file", path.c_str());
        return true;
    }
    return false;
}

void CStaleApplianceFiles::Delete(const std::string& path) {
    m_event.Debug(kFn, "Local appliance file [%s] does not exist on download center, delete it",
                  path.c_str());
    if (::unlink(path.c_str()) != 0) {
        // The errno of unlink is saved before lstat can overwrite it. If lstat then fails too, the
        // file counts as gone, for instance because something else removed it meanwhile.
        const int error = errno;
        struct stat after {};
        if (::lstat(path.c_str(), &after) == 0) {
            m_event.Debug(kFn, "Cannot delete file [%s] with error [%s], skipping it", path.c_str(),
                          std::strerror(error));
            return;
        }
    }
    m_event.DebugLvl(kFn, 8, "Successfully deleted file [%s]", path.c_str());
}

}  // namespace nPatchDownload::appliance
