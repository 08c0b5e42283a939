#include "host/console/failure/FailureCause.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "cli/HostOptions.h"
#include "host/console/failure/ErrorCodeText.h"
#include "platform/base/InstanceHome.h"
#include "platform/base/PrintableText.h"

namespace host {
namespace {

using platform::base::PrintableText;
using Line = platform::log::ErrorTrail::Line;

// The exit status of a failed command; 2 is a refused command line, 130 an interrupt.
constexpr int kFailed = 1;

// Below this much free space a home cannot take a database page or a log line any more.
constexpr unsigned long long kFullBelowBytes = 64 * 1024;

// Texts the database engine and the system give for a full disk.
bool SaysDiskFull(const std::string& text) {
    for (const char* sign : {"disk is full", "No space left on device", "disk I/O error"}) {
        if (text.find(sign) != std::string::npos)
            return true;
    }
    return false;
}

// The bytes free to this process on the file system holding the folder; false when it cannot be
// asked.
bool FreeBytes(const std::filesystem::path& folder, unsigned long long& bytes) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0)
        return false;
    bytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    return true;
}

// The absolute paths a log line names in brackets ("Cannot copy [/a] to [/b]: ..."), in order.
std::vector<std::filesystem::path> NamedPaths(const std::string& text) {
    std::vector<std::filesystem::path> paths;
    for (size_t open = text.find("[/"); open != std::string::npos; open = text.find("[/", open)) {
        const size_t close = text.find(']', open);
        if (close == std::string::npos)
            break;
        paths.emplace_back(text.substr(open + 1, close - open - 1));
        open = close;
    }
    return paths;
}

// The folder a file system holding `path` is mounted at: from the nearest folder of the path that
// exists (a failed copy may be gone), up while the parent lies on the same device. Empty when no
// part of the path can be read.
std::filesystem::path MountPointOf(std::filesystem::path path) {
    struct stat info {};
    while (::stat(path.c_str(), &info) != 0) {
        if (!path.has_relative_path())
            return {};
        path = path.parent_path();
    }
    for (;;) {
        const std::filesystem::path parent = path.parent_path();
        struct stat above {};
        if (parent == path || ::stat(parent.c_str(), &above) != 0 || above.st_dev != info.st_dev)
            return path;
        path = parent;
    }
}

// The disk a failure for lack of room happened on, from the paths its cause names: the one that is
// full now when there is one, else the last one named (a copy's or a write's target, as the lines
// name it last).
struct FullDisk {
    std::filesystem::path mount;  // where the file system is mounted
    unsigned long long freeBytes = 0;
};
std::optional<FullDisk> DiskOfCause(const std::string& text) {
    std::optional<FullDisk> chosen;
    for (const std::filesystem::path& path : NamedPaths(text)) {
        FullDisk disk{MountPointOf(path)};
        if (disk.mount.empty() || !FreeBytes(disk.mount, disk.freeBytes))
            continue;
        if (chosen && chosen->freeBytes < kFullBelowBytes)
            break;
        chosen = disk;
    }
    return chosen;
}

// Why no log line could be written below the home: the first folder on the way that is missing or
// not writable, with the system's reason.
std::string WhyNoLog(const std::filesystem::path& home) {
    const std::filesystem::path logs = home / "Log Files";
    std::error_code ec;
    const std::filesystem::path& folder = std::filesystem::exists(logs, ec) ? logs : home;
    if (!std::filesystem::is_directory(folder, ec))
        return folder.string() + " is not a folder";
    if (::access(folder.c_str(), W_OK) != 0)
        return "cannot write " + folder.string() + " (" + std::strerror(errno) + ")";
    return "cannot write below " + folder.string();
}

// Whether the home's log folder is there but this process may not write it (a home of another
// user): a failure then says so, as it says nothing that the log could tell.
bool LogFolderRefusesWrites(const std::filesystem::path& home) {
    if (home.empty())
        return false;
    const std::filesystem::path logs = home / "Log Files";
    std::error_code ec;
    return std::filesystem::is_directory(logs, ec) && ::access(logs.c_str(), W_OK) != 0;
}

// The line as logged, with the session statuses it gives as bare numbers named.
std::string Describe(const Line& line) {
    return WithErrorCodesNamed(PrintableText(line.text.empty() ? line.function : line.text));
}

}  // namespace

void FailureCause::Print(std::ostream& out, const std::string& command, int status) const {
    if (status == 0)
        return;
    const std::vector<Line> errors = m_trail.Errors();
    // The lines follow a command's reason under the name it gave ("client show"), else under
    // the command as typed.
    const std::string reasonCommand = HostOptions::ReasonCommand();
    const std::string lead = PrintableText(reasonCommand.empty() ? command : reasonCommand) + ": ";
    // The cause is the error of the first step that failed, as it was recorded where it failed;
    // when no step recorded one, only the log is named (a line picked from the last ones logged
    // would as often be a consequence or the clean-up as the cause).
    const std::optional<Line> cause = m_trail.Cause();
    const std::filesystem::path home = platform::base::InstanceHome();
    unsigned long long freeBytes = 0;
    const bool diskFull =
        !home.empty() && FreeBytes(home, freeBytes) && freeBytes < kFullBelowBytes;
    // A command's own reason line is the cause: the lines the library logged before it are not
    // told after it (the last error lines need not belong to that failure).
    const bool withCause = !HostOptions::ReasonGiven();
    const bool logHoldsMore = !errors.empty() || m_trail.Unwritten() > 0;
    // A failure (exit 1) names the log whenever it holds more of the story: the run logged an
    // error or lost a line, the command's reason sends the operator there, or the command gave
    // no reason line of its own; or says why none can be written. A reason that says it all
    // (nothing logged), a refused command line (exit 2) or a run that said how it ended (an
    // interrupt) stays as the command wrote it, unless the disk is full.
    const bool namesLog =
        status == kFailed && (logHoldsMore || withCause || HostOptions::ReasonPointsToLog() ||
                              LogFolderRefusesWrites(home));
    if (!diskFull && !namesLog && (!withCause || !logHoldsMore))
        return;
    if (cause && withCause)
        out << lead << "cause (logged): " << Describe(*cause) << "\n";
    if (diskFull) {
        out << lead << "the disk holding " << PrintableText(home.string()) << " is full ("
            << freeBytes << " bytes free)\n";
    } else if (cause && withCause && SaysDiskFull(cause->text)) {
        // The disk that ran out of room is the one the failed write was for, which need not be the
        // home's: a cache or a staging folder may lie on a disk of its own.
        if (const std::optional<FullDisk> disk = DiskOfCause(cause->text)) {
            out << lead << "the disk mounted at " << PrintableText(disk->mount.string()) << " "
                << (disk->freeBytes < kFullBelowBytes ? "is full" : "ran out of room") << " ("
                << disk->freeBytes << " bytes free now): check its free space\n";
        } else {
            out << lead << "the database or the disk reported a write failure: check the free "
                << "space of the disk holding "
                << (home.empty() ? std::string("the home") : PrintableText(home.string())) << "\n";
        }
    }
    std::filesystem::path file = cause ? cause->file : std::filesystem::path();
    if (file.empty())
        file = m_trail.LastFile();
    std::error_code ec;
    bool unwritable = m_trail.Unwritten() > 0;
    if (file.empty() && !unwritable && !home.empty()) {
        // Nothing logged in this run: the process's own log, where this run would have written.
        const std::filesystem::path own =
            home / "Log Files" / (std::string(program_invocation_short_name) + ".log");
        const bool there = std::filesystem::exists(own, ec);
        if (::access(there ? own.c_str() : own.parent_path().c_str(), W_OK) == 0)
            file = own;
        else
            unwritable = true;
    }
    if (!file.empty())
        out << lead << "log: " << PrintableText(file.string()) << "\n";
    else if (unwritable && !home.empty())
        out << lead << "log: none could be written: " << PrintableText(WhyNoLog(home)) << "\n";
}

}  // namespace host
