// The steps of a conversion that write to the cache or the settings, each recorded instead of done
// in a dry run, and each leaving a folder whole or gone when the process stops in its middle.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs/CZuDirectory.h"
#include "platform/log/EvDebug.h"
#include "src/layout/convert/CacheConverter.h"
#include "src/layout/convert/ConversionReport.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace upd::layout::convert {

namespace {

const char* const kRemovingSuffix = ".convert-removing";
const char* const kIncomingSuffix = ".convert-incoming";

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A half-made copy of CPatchInstallCommon::CopyFolder: "<name>_copying" or "<name>_replaced",
// maybe with "_<n>" after it.
bool IsCopyLeftover(const std::string& name) {
    for (const char* mark : {"_copying", "_replaced"}) {
        const size_t at = name.rfind(mark);
        if (at == std::string::npos || at == 0)
            continue;
        std::string rest = name.substr(at + std::strlen(mark));
        if (rest.empty())
            return true;
        if (rest[0] == '_' && rest.size() > 1 &&
            rest.find_first_not_of("0123456789", 1) == std::string::npos)
            return true;
    }
    return false;
}

std::vector<SZuDirEntry> Entries(const std::string& folder) {
    std::vector<SZuDirEntry> entries;
    CZuDirectory dir;
    if (dir.Open(folder.c_str(), "*").IsError())
        return entries;
    for (;;) {
        SZuDirEntry entry;
        bool end = false;
        if (dir.GetEntry(entry, end).IsError() || end)
            break;
        entries.push_back(entry);
    }
    return entries;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool IsRealFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Moves every entry of `from` into `to` by renames (same file system): a folder missing at the
// target is renamed in whole, one present is merged, a file replaces the target's file at once.
int MergeByRename(const std::string& from, const std::string& to) {
    if (!IsRealFolder(to)) {
        if (::rename(from.c_str(), to.c_str()) != 0)
            return errno;
        return 0;
    }
    for (const SZuDirEntry& entry : Entries(from)) {
        const std::string source = from + "/" + entry.name;
        const std::string target = to + "/" + entry.name;
        const bool folder = entry.isFolder && !entry.isLink;
        if (folder && IsRealFolder(target)) {
            if (const int error = MergeByRename(source, target); error != 0)
                return error;
        } else if (::rename(source.c_str(), target.c_str()) != 0) {
            return errno;
        }
    }
    ::rmdir(from.c_str());
    return 0;
}

}  // namespace

bool CacheConverter::RemoveFolder(const std::string& path, const std::string& why,
                                  std::string* error) {
    if (!Exists(path))
        return true;
    if (DryRun()) {
        if (m_report != nullptr)
            m_report->Removed(path, why);
        return true;
    }
    // Renamed away first, so that the folder is either whole under its own name or gone from it.
    const std::string aside = path + kRemovingSuffix;
    std::string text;
    if (Exists(aside) && !DeleteDir(aside, text)) {
        if (error != nullptr)
            *error = text;
        return false;
    }
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        if (error != nullptr)
            *error = std::strerror(errno);
        return false;
    }
    if (!DeleteDir(aside, text)) {
        if (error != nullptr)
            *error = text;
        return false;
    }
    if (m_report != nullptr)
        m_report->Removed(path, why);
    return true;
}

uint32_t CacheConverter::CopyFolderInto(const std::string& source, const std::string& destination) {
    if (DryRun())
        return 0;
    const size_t slash = destination.rfind('/');
    if (slash != std::string::npos)
        recursiveCreateDir(destination.substr(0, slash).c_str());
    return nPatchDownload::CPatchInstallCommon::CopyFolder(source, destination, false);
}

uint32_t CacheConverter::CopyLooseEntries(const std::string& source, const std::string& destination,
                                          bool keepExisting) {
    if (DryRun())
        return 0;
    if (!keepExisting)
        return nPatchDownload::CPatchInstallCommon::CopyLooseFiles(source, destination, true);
    // Only what the destination lacks: loose files and non-OS folders of the source.
    for (const SZuDirEntry& entry : Entries(source)) {
        const std::string from = source + "/" + entry.name;
        const std::string to = destination + "/" + entry.name;
        if (Exists(to))
            continue;
        if (entry.isFolder) {
            if (nPatchDownload::CPatchInstallCommon::GetUpdateOSIDFromName(entry.name, true) > 0)
                continue;
            if (const uint32_t status =
                    nPatchDownload::CPatchInstallCommon::CopyFolder(from, to, false);
                status != 0)
                return status;
        } else if (const uint32_t status =
                       nPatchDownload::CPatchInstallCommon::CopySingleFile(from, to);
                   status != 0) {
            return status;
        }
    }
    return 0;
}

bool CacheConverter::CopyBeside(const std::string& stagingOS, const std::string& incoming,
                                int& error) {
    error = 0;
    if (DryRun())
        return true;
    std::string text;
    DeleteDir(incoming, text);
    if (copyDirectory(stagingOS.c_str(), incoming.c_str(), false))
        return true;
    error = errno != 0 ? errno : EIO;
    DeleteDir(incoming, text);
    return false;
}

bool CacheConverter::MergeInto(const std::string& incoming, const std::string& regularOS,
                               int& error) {
    error = 0;
    if (DryRun())
        return true;
    error = MergeByRename(incoming, regularOS);
    return error == 0;
}

bool CacheConverter::SetStagingInvalid() {
    if (DryRun())
        return true;
    return CQDPatchesUpdateDBServer::setStagingCacheStatus(false);
}

bool CacheConverter::MarkRegularCacheInvalid() {
    if (DryRun())
        return true;
    return m_server.SetCacheValidity(SYNC_UPDATES_AND_PACKAGES, false);
}

void CacheConverter::ClearLeftovers(const std::string& folder) {
    if (DryRun())
        return;
    for (const SZuDirEntry& entry : Entries(folder)) {
        if (!entry.isFolder || entry.isLink)
            continue;
        if (EndsWith(entry.name, kRemovingSuffix) || EndsWith(entry.name, kIncomingSuffix) ||
            IsCopyLeftover(entry.name)) {
            const std::string path = folder + "/" + entry.name;
            std::string error;
            if (DeleteDir(path, error))
                Log().DebugLvl("ClearLeftovers", 1, "Removed [%s] left by an interrupted run",
                               path.c_str());
            else
                Log().DebugLvl("ClearLeftovers", 0,
                               "Cannot remove [%s] left by an interrupted run: %s", path.c_str(),
                               error.c_str());
        }
    }
}

}  // namespace upd::layout::convert
