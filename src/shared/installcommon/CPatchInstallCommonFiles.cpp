// File and folder helpers of the patch-install class: existence, creation, deletion, single-file
// copies, unique and temporary folder names, sizes, free space, whole-file read and write.
#include <fcntl.h>
#include <sys/stat.h>

#include <limits>
#include <memory>
#include <new>

#include "platform/base/CZuString.h"
#include "platform/fs/CZuDirectory.h"
#include "platform/fs/CZuFile.h"
#include "platform/log/EvDebug.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace nPatchDownload {

namespace {

// Narrows the platform's error code to the 32-bit status these helpers return. A status may
// therefore be such a code or a PATCH_STATUS value, and callers in this class compare it with 0
// for success.
uint32_t Code(const CZuError& error) {
    return static_cast<uint32_t>(error.GetErrorCode());
}

// Stats the path; false (logged at level 8) when that fails.
bool StatPath(const std::string& path, struct stat& info, const char* function) {
    const CZuError error = CZuFile::Stat(path.c_str(), &info);
    if (error.IsError()) {
        EvDebug log;
        log.DebugLvl(function, 8, "Stat returns error [%ld:%s] on file [%s]", error.GetErrorCode(),
                     error.GetErrorText().c_str(), path.c_str());
        return false;
    }
    return true;
}

// Whether the stat shows the wanted kind; the whole file-type field is compared, so that a socket
// or a device is neither a regular file nor a folder.
bool IsKind(const std::string& path, mode_t kind, const char* kindName, const char* function) {
    struct stat info {};
    if (!StatPath(path, info, function)) {
        return false;
    }
    // The masked field has to equal `kind`; testing single bits would not do. A socket's type
    // 0140000 contains the S_IFREG bit 0100000, and a block device's 0060000 contains the S_IFDIR
    // bit 0040000, so `st_mode & kind` would accept both. For a plain file of mode 0100644 the
    // mask leaves 0100000, which matches.
    if ((info.st_mode & S_IFMT) != kind) {
        EvDebug log;
        log.DebugLvl(function, 0, "[%s] is not a regular %s (mode: 0x%x)", path.c_str(), kindName,
                     static_cast<unsigned>(info.st_mode));
        return false;
    }
    return true;
}

}  // namespace

// False covers a missing path, a path of another kind and a failed stat alike, so it does not
// prove that the name is free.
bool CPatchInstallCommon::IsFileExisted(const std::string& path) {
    return IsKind(path, S_IFREG, "file", "IsFileExisted");
}

// CopySingleFile and CreateTempFolder take false as the cue to create the folder, and
// GetUniqueFolderName takes it as a free name. A failed stat also gives false, so the later
// creation step has to report the real error.
bool CPatchInstallCommon::IsFolderExisted(const std::string& path) {
    return IsKind(path, S_IFDIR, "folder", "IsFolderExisted");
}

// Logs a failure itself and hands back the platform's code, so callers pass the status on without
// logging it again.
uint32_t CPatchInstallCommon::CreateDirectories(const std::string& path) {
    const CZuError error = CZuDirectory::Create(path.c_str(), true);
    if (error.IsError()) {
        EvDebug log;
        log.DebugLvl("CreateDirectories", 0, "Failed to create directory [%s] with error [%ld:%s]",
                     path.c_str(), error.GetErrorCode(), error.GetErrorText().c_str());
    }
    return Code(error);
}

// DeleteStaleFolders relies on a nonzero status here to keep a folder on its list.
uint32_t CPatchInstallCommon::DeleteDirectories(const std::string& path) {
    const CZuError error = CZuDirectory::Remove(path.c_str(), true, false);
    if (error.IsError()) {
        EvDebug log;
        log.DebugLvl("DeleteDirectories", 0, "Cannot delete folder [%s] with error [%ld:%s]",
                     path.c_str(), error.GetErrorCode(), error.GetErrorText().c_str());
    }
    return Code(error);
}

uint32_t CPatchInstallCommon::CopySingleFile(const std::string& source,
                                             const std::string& destination) {
    // An empty path is refused before anything is created on disk.
    if (source.empty() || destination.empty()) {
        return PATCH_STATUS_FAILED;
    }
    // A destination without a folder part lands in the current folder: nothing to create.
    const size_t slash = destination.rfind('/');
    // The parent is the text before the last slash: "a/b/c.txt" gives "a/b". A file directly under
    // the root, "/c.txt", has its slash at 0 and gives an empty parent, which skips creation just
    // as a bare name does.
    const std::string parent =
        slash == std::string::npos ? std::string() : destination.substr(0, slash);
    // The parent must exist before the copy starts; when it cannot be created, its status is
    // returned and no copy is attempted.
    if (!parent.empty() && !IsFolderExisted(parent)) {
        const uint32_t status = CreateDirectories(parent);
        if (status != 0) {
            return status;
        }
    }
    const CZuError error = CZuFile::Copy(source.c_str(), destination.c_str());
    if (error.IsError()) {
        EvDebug log;
        log.DebugLvl("CopySingleFile", 0,
                     "Failed to copy file from [%s] to [%s] with error [%ld:%s]", source.c_str(),
                     destination.c_str(), error.GetErrorCode(), error.GetErrorText().c_str());
    }
    return Code(error);
}

// Changes `path` in place to the first name that no folder holds, and leaves it alone when it is
// already free or when every suffix is taken. The name is only looked up, not reserved: creating
// the folder is left to the caller.
uint32_t CPatchInstallCommon::GetUniqueFolderName(std::string& path) {
    if (!IsFolderExisted(path)) {
        return 0;
    }
    for (uint32_t n = 0; n < std::numeric_limits<uint32_t>::max(); ++n) {
        // The suffix goes on the original path, not on the previous candidate. With "x" and "x_0"
        // present the result is "x_1", not "x_0_1".
        const std::string candidate = path + CZuString::Format("_{1}", n).str();
        if (!IsFolderExisted(candidate)) {
            path = candidate;
            return 0;
        }
    }
    return PATCH_STATUS_NO_UNIQUE_NAME;
}

// Makes sure that <base>/Temp/<name> exists, emptied first when `deleteFirst` is set. `path` is
// written only on success, so after a nonzero status it still holds the caller's old value.
uint32_t CPatchInstallCommon::CreateTempFolder(const std::string& name, std::string& path,
                                               EvDebug* log, bool deleteFirst) {
    static const char* const kFunction = "CreateTempFolder";
    EvDebug ownLog;
    // The caller's log is used when there is one; the local object keeps the later calls free of
    // null checks.
    EvDebug& out = log != nullptr ? *log : ownLog;
    std::string base;
    // An empty setting counts as missing. Without that check the folder would become
    // "/Temp/<name>", directly under the root.
    if (!QDPlatformInfo::getString(platform::settings::kBaseSection, platform::settings::kHomeValue,
                                   &base) ||
        base.empty()) {
        out.DebugLvl(kFunction, 0, "Failed to get base folder at [%s\\%s] in registry",
                     platform::settings::kBaseSection, platform::settings::kHomeValue);
        return PATCH_STATUS_MISSING_SETTING;
    }
    out.DebugLvl(kFunction, 8, "Base folder is [%s]", base.c_str());
    const std::string folder = base + "/" + "Temp" + "/" + name;
    out.DebugLvl(kFunction, 2, "Temp folder name is [%s] with delete flag set to [%s]",
                 folder.c_str(), deleteFirst ? "true" : "false");
    bool present = IsFolderExisted(folder);
    if (deleteFirst && present) {
        const CZuError error = CZuDirectory::Remove(folder.c_str(), true, false);
        if (error.IsError()) {
            out.DebugLvl(kFunction, 0, "Could not delete temp folder [%s] with error [%ld:%s]",
                         folder.c_str(), error.GetErrorCode(), error.GetErrorText().c_str());
            return Code(error);
        }
        out.DebugLvl(kFunction, 2, "Successfully removed temp folder [%s]", folder.c_str());
        // After the removal the folder has to be made again, so the flag is cleared to lead into
        // the creation branch below.
        present = false;
    }
    if (!present) {
        const uint32_t status = CreateDirectories(folder);
        if (status != 0) {
            // Creation can fail because the folder appeared after the check above. What matters is
            // that it exists now, so the status is returned only if it still does not.
            if (!IsFolderExisted(folder)) {
                return status;
            }
            out.DebugLvl(kFunction, 0, "Ignoring status [%d] since the folder [%s] exists",
                         static_cast<int>(status), folder.c_str());
        }
        out.DebugLvl(kFunction, 1, "Created folder at [%s]", folder.c_str());
    } else {
        out.DebugLvl(kFunction, 8, "Skipping creating folder [%s] since it is already created",
                     folder.c_str());
    }
    path = folder;
    return 0;
}

uint32_t CPatchInstallCommon::GetChecksumBufferSize() {
    return tSingletonVars::getInstance().checksumBufferSize;
}

std::string CPatchInstallCommon::GetRemoteServerPath(const std::string& path) {
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. A path beginning with two backslashes comes back whole, any other as an empty
    // string.
    return path.rfind("\\\\", 0) == 0 ? path : std::string();
}

// A result of 0 stands for an empty file, a missing one, a folder or a failed stat; callers that
// must tell these apart need IsFileExisted as well.
uint64_t CPatchInstallCommon::GetFileSize(const std::string& path) {
    if (!IsFileExisted(path)) {
        return 0;
    }
    struct stat info {};
    // The file is looked up a second time because IsFileExisted gives only a yes or no. It can
    // vanish between the two calls, so this error is handled too.
    const CZuError error = CZuFile::Stat(path.c_str(), &info);
    if (error.IsError()) {
        EvDebug log;
        log.DebugLvl("GetFileSize", 0, "Cannot get the size of file [%s] with error [%ld:%s]",
                     path.c_str(), error.GetErrorCode(), error.GetErrorText().c_str());
        return 0;
    }
    return static_cast<uint64_t>(info.st_size);
}

// Measures the stream by seeking to its end, then returns to where the caller was reading. The
// result is the whole length, not what remains: at offset 40 of 100 bytes it is 100.
uint64_t CPatchInstallCommon::fileSize(std::istream& stream) {
    const std::istream::pos_type position = stream.tellg();
    // tellg gives -1 on a stream that has already failed; there is then no position to come back
    // to, so the stream is not moved.
    if (position == std::istream::pos_type(-1)) {
        return 0;
    }
    stream.seekg(0, std::ios::end);
    const std::istream::pos_type end = stream.tellg();
    stream.seekg(position);
    return end == std::istream::pos_type(-1) ? 0 : static_cast<uint64_t>(end);
}

// `freeKB` is written only on success, so callers must check the status before using it.
uint32_t CPatchInstallCommon::GetFreeDiskSpaces(const std::string& path, uint64_t& freeKB) {
    uint64_t total = 0;
    uint64_t available = 0;
    const CZuError error = CZuDirectory::GetSpaceUsage(path.c_str(), total, available);
    if (error.IsError()) {
        EvDebug log;
        log.DebugLvl("GetFreeDiskSpaces", 0,
                     "Error [%ld:%s] returned when getting free space left for [%s]",
                     error.GetErrorCode(), error.GetErrorText().c_str(), path.c_str());
        return Code(error);
    }
    // Shifting by 10 divides by 1024 and rounds down: 2047 gives 1, and 1023 gives 0.
    freeKB = available >> 10;
    return 0;
}

// Every failure returns before `text` is assigned, so the caller's string keeps its old value
// unless the status is 0.
uint32_t CPatchInstallCommon::ReadWholeFile(const std::string& path, std::string& text) {
    static const char* const kFunction = "ReadWholeFile";
    EvDebug log;
    CZuFile file;
    CZuError error = file.Open(path.c_str(), 0, 256);
    if (error.IsError()) {
        log.DebugLvl(kFunction, 0, "Cannot to open file [%s] with error [%ld:%s]", path.c_str(),
                     error.GetErrorCode(), error.GetErrorText().c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    int64_t size = 0;
    error = file.Seek(0, 2, &size);
    if (error.IsError()) {
        log.DebugLvl(kFunction, 0, "Failed to seek file [%s] with error [%ld: %s]", path.c_str(),
                     error.GetErrorCode(), error.GetErrorText().c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    log.DebugLvl(kFunction, 2, "Current file [%s] size is [%lld] [%u]", path.c_str(),
                 static_cast<long long>(size), static_cast<unsigned>(size));
    // Measuring left the position at the end; without going back, the read below would find
    // nothing.
    error = file.Seek(0, 0);
    if (error.IsError()) {
        log.DebugLvl(kFunction, 0, "Failed to rewind file [%s] with error [%ld: %s]", path.c_str(),
                     error.GetErrorCode(), error.GetErrorText().c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    const size_t length = static_cast<size_t>(size);
    // The extra byte holds the terminator, so an empty file still gets a valid one-byte buffer.
    // The nothrow form returns null on failure, which the next check turns into a status instead
    // of an exception.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[length + 1]);
    if (!buffer) {
        log.DebugLvl(kFunction, 0, "Failed to allocate memory for reading XML file.");
        return PATCH_STATUS_OUT_OF_MEMORY;
    }
    buffer[length] = '\0';
    size_t got = 0;
    error = file.Read(buffer.get(), length, &got);
    if (error.IsError()) {
        log.DebugLvl(kFunction, 0, "Failed to read file [%s] with error [%ld: %s]", path.c_str(),
                     error.GetErrorCode(), error.GetErrorText().c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    // A read may deliver less than was asked for. If 7 of 10 bytes arrive, the terminator must
    // follow the seventh, or the text would run on into uninitialised bytes.
    buffer[got] = '\0';
    try {
        // Assigning from a bare pointer copies up to the first zero byte, which is why the buffer
        // must be terminated by now. The string allocates here, hence the catch.
        text.assign(buffer.get());
    } catch (const std::bad_alloc&) {
        log.DebugLvl(kFunction, 0, "Failed to allocate memory for reading XML file.");
        return PATCH_STATUS_OUT_OF_MEMORY;
    }
    log.DebugLvl(kFunction, 2, "Successfully read [%u] bytes from file [%s], file length is [%u]",
                 static_cast<unsigned>(got), path.c_str(), static_cast<unsigned>(size));
    return 0;
}

uint32_t CPatchInstallCommon::WriteStringToFile(const std::string& text, const std::string& path) {
    static const char* const kFunction = "WriteStringToFile";
    EvDebug log;
    CZuFile file;
    // Truncated: a shorter text must not leave the end of an older, longer one behind.
    CZuError error = file.Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (error.IsError()) {
        log.DebugLvl(kFunction, 0, "Failed to open file [%s] to write with error [%ld:%s]",
                     path.c_str(), error.GetErrorCode(), error.GetErrorText().c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    // The length comes from the string and not from a terminator, so zero bytes inside the text
    // are written too.
    error = file.Write(text.data(), text.size());
    if (error.IsError()) {
        log.DebugLvl(kFunction, 0, "Failed to write to file [%s] with error [%ld:%s]", path.c_str(),
                     error.GetErrorCode(), error.GetErrorText().c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    // Closed explicitly because some file systems report a failed write only at this point;
    // leaving it to the destructor would lose that error and return success.
    error = file.Close();
    if (error.IsError()) {
        log.DebugLvl(kFunction, 0, "Failed to write to file [%s] with error [%ld:%s]", path.c_str(),
                     error.GetErrorCode(), error.GetErrorText().c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    return 0;
}

}  // namespace nPatchDownload
