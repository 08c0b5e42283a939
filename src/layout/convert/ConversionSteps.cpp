// The steps of a conversion that write to the cache or the settings, each recorded instead of done
// in a dry run, and each leaving a folder whole or gone when the process stops in its middle.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/PosixIo.h"
#include "platform/fs/CZuDirectory.h"
#include "platform/fs/CZuFile.h"
#include "platform/fs/DiskFlush.h"
#include "platform/log/EvDebug.h"
#include "src/layout/convert/CacheConverter.h"
#include "src/layout/convert/ConversionReport.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace upd::layout::convert {

namespace {

// The names a conversion gives its work in progress: copies being made beside their place and
// folders renamed away for removal. Nothing else makes such names, and only one conversion runs
// per cache at a time (src/shared/locks/CacheWriterLock.h), so what carries them when a conversion
// starts was left by a stopped one.
const char* const kRemovingSuffix = ".convert-removing";
const char* const kIncomingSuffix = ".convert-incoming";

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The entries of a folder: 0 or the errno of the listing (a listing cut short must not pass for
// a folder that holds less).
int ListEntries(const std::string& folder, std::vector<SZuDirEntry>& entries) {
    entries.clear();
    CZuDirectory dir;
    if (CZuError e = dir.Open(folder.c_str(), "*"); e.IsError())
        return e.GetErrorCode() != 0 ? static_cast<int>(e.GetErrorCode()) : EIO;
    for (;;) {
        SZuDirEntry entry;
        bool end = false;
        if (CZuError e = dir.GetEntry(entry, end); e.IsError())
            return e.GetErrorCode() != 0 ? static_cast<int>(e.GetErrorCode()) : EIO;
        if (end)
            return 0;
        entries.push_back(entry);
    }
}

std::vector<SZuDirEntry> Entries(const std::string& folder) {
    std::vector<SZuDirEntry> entries;
    ListEntries(folder, entries);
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

bool IsLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

int CopyError() {
    return errno != 0 ? errno : EIO;
}

// Moves every entry of `from` into `to` by renames (same file system, no data moves, so no room
// is needed): a folder missing at the target is renamed in whole, one present is merged; another
// entry replaces the target's of the same name at once, or with `keepExisting` leaves it and stays
// in `from` for the caller to remove. A link or file in the place of a folder is not merged into.
int MergeByRename(const std::string& from, const std::string& to, bool keepExisting) {
    if (!Exists(to))
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (!IsRealFolder(to))
        return ENOTDIR;
    std::vector<SZuDirEntry> entries;
    if (const int error = ListEntries(from, entries); error != 0)
        return error;
    for (const SZuDirEntry& entry : entries) {
        const std::string source = from + "/" + entry.name;
        const std::string target = to + "/" + entry.name;
        if (entry.isFolder && !entry.isLink && IsRealFolder(target)) {
            if (const int error = MergeByRename(source, target, keepExisting); error != 0)
                return error;
        } else if (keepExisting && Exists(target)) {
            continue;
        } else if (::rename(source.c_str(), target.c_str()) != 0) {
            return errno;
        }
    }
    ::rmdir(from.c_str());  // fails, harmlessly, while entries kept out remain
    return 0;
}

// Copies into `incoming` what `destination` lacks of `source`: the whole tree when the
// destination is missing, else entry by entry, a file or link only when its name is free and a
// folder's content only into a folder. Links are copied as links. `added` tells whether anything
// was copied.
int CopyMissing(const std::string& source, const std::string& destination,
                const std::string& incoming, bool& added) {
    if (!Exists(destination)) {
        added = true;
        return copyDirectory(source.c_str(), incoming.c_str(), false) ? 0 : CopyError();
    }
    if (!IsRealFolder(destination))
        return 0;  // a link or file in the folder's place stays as it is
    std::vector<SZuDirEntry> entries;
    if (const int error = ListEntries(source, entries); error != 0)
        return error;
    for (const SZuDirEntry& entry : entries) {
        const std::string from = source + "/" + entry.name;
        const std::string to = destination + "/" + entry.name;
        const std::string into = incoming + "/" + entry.name;
        if (entry.isFolder && !entry.isLink) {
            if (const int error = CopyMissing(from, to, into, added); error != 0)
                return error;
            continue;
        }
        if (Exists(to))
            continue;
        if (!IsRealFolder(incoming) && !recursiveCreateDir(incoming.c_str()))
            return CopyError();
        if (CZuError e = CZuFile::Copy(from.c_str(), into.c_str()); e.IsError())
            return e.GetErrorCode() != 0 ? static_cast<int>(e.GetErrorCode()) : EIO;
        added = true;
    }
    return 0;
}

// Flushes a tree that was put in place and the folder that names it (before a source that it
// replaces is removed).
int FlushTreeAndParent(const std::string& path) {
    const int tree = platform::fs::FlushTree(path);
    const std::string parent = ParentOf(path);
    const int folder = parent.empty() ? 0 : platform::fs::FlushPath(parent);
    return tree != 0 ? tree : folder;
}

}  // namespace

bool CacheConverter::RemoveFolder(const std::string& path, const std::string& why,
                                  std::string* error) {
    if (!Exists(path))
        return true;
    if (IsLink(path)) {
        // Removing the link would drop the cache's only way to what it names: it stays.
        if (error != nullptr)
            *error = "a symbolic link; not removed";
        return false;
    }
    if (DryRun()) {
        if (m_report != nullptr)
            m_report->Removed(path, why);
        return true;
    }
    const ScopedStep step(m_report, "removing " + path);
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
    // The rename is on the disk before anything below the folder goes: after a power cut the
    // folder is whole under its name or out of it, never emptied in part under it.
    if (const int flushed = platform::base::SyncFolderOf(path); flushed != 0) {
        if (error != nullptr)
            *error = std::string("cannot flush the folder that held it: ") + std::strerror(flushed);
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

uint32_t CacheConverter::CopyFolderInto(const std::string& source, const std::string& destination,
                                        bool keepExisting, bool* added) {
    bool copied = false;
    uint32_t error = PlaceFolder(source, destination, keepExisting, copied);
    if (error == 0)
        error = static_cast<uint32_t>(FlushPlaced(destination));
    if (added != nullptr)
        *added = copied;
    return error;
}

uint32_t CacheConverter::PlaceFolder(const std::string& source, const std::string& destination,
                                     bool keepExisting, bool& added, bool countPlaced) {
    added = false;
    if (DryRun()) {
        if (countPlaced && m_report != nullptr)
            ++m_report->foldersDone;
        return 0;
    }
    if (!IsRealFolder(source))
        return IsLink(source) ? ELOOP : ENOTDIR;  // never copied through a link
    if (const std::string parent = ParentOf(destination); !parent.empty())
        recursiveCreateDir(parent.c_str());
    // The copy is made beside the destination and merged in by renames: a stop leaves only the
    // incoming copy, which the next run clears, and files already in the destination stay.
    const std::string incoming = BesideName(destination);
    std::string text;
    DeleteDir(incoming, text);
    int error = 0;
    if (keepExisting) {
        error = CopyMissing(source, destination, incoming, added);
    } else {
        added = true;
        error = copyDirectory(source.c_str(), incoming.c_str(), false) ? 0 : CopyError();
    }
    {
        // The last rename and the count are one step for a stop that takes the gate.
        std::unique_lock<std::mutex> gate;
        if (countPlaced && m_report != nullptr)
            gate = std::unique_lock<std::mutex>(m_report->PlaceGate());
        if (error == 0 && Exists(incoming))
            error = MergeByRename(incoming, destination, keepExisting);
        if (error == 0 && countPlaced && m_report != nullptr)
            m_report->Placed(destination);
    }
    DeleteDir(incoming, text);
    return static_cast<uint32_t>(error);
}

int CacheConverter::FlushPlaced(const std::string& destination) {
    return DryRun() ? 0 : FlushTreeAndParent(destination);
}

uint32_t CacheConverter::CopyLooseEntries(const std::string& source, const std::string& destination,
                                          bool keepExisting) {
    const char* tag = "CopyLooseEntries";
    if (DryRun())
        return 0;
    std::vector<SZuDirEntry> entries;
    if (const int error = ListEntries(source, entries); error != 0)
        return static_cast<uint32_t>(error);
    for (const SZuDirEntry& entry : entries) {
        if (IsOwnLeftover(entry.name))
            continue;
        const std::string from = source + "/" + entry.name;
        const std::string to = destination + "/" + entry.name;
        struct stat info {};
        if (::lstat(from.c_str(), &info) != 0)
            return static_cast<uint32_t>(errno);
        // OS folders, and links or other-family folders in their place, are the caller's.
        const bool osName =
            nPatchDownload::CPatchInstallCommon::GetUpdateOSIDFromName(entry.name, true) > 0;
        if (S_ISDIR(info.st_mode)) {
            if (osName)
                continue;
            if (const uint32_t status = CopyFolderInto(from, to, keepExisting); status != 0)
                return status;
        } else if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) {
            if ((S_ISLNK(info.st_mode) && osName) || (keepExisting && Exists(to)))
                continue;
            const std::string temporary = BesideName(to);
            if (CZuError e = CZuFile::Copy(from.c_str(), to.c_str(), temporary.c_str());
                e.IsError()) {
                Log().DebugLvl(tag, 0, "Cannot copy [%s] to [%s]: %s", from.c_str(), to.c_str(),
                               e.GetErrorText().c_str());
                return e.GetErrorCode() != 0 ? static_cast<uint32_t>(e.GetErrorCode()) : EIO;
            }
            if (const int error = platform::fs::FlushPath(to); error != 0)
                return static_cast<uint32_t>(error);
        } else {
            Log().DebugLvl(tag, 0, "[%s] is neither a file, a folder nor a link; not copied",
                           from.c_str());
            return EINVAL;
        }
    }
    return static_cast<uint32_t>(platform::fs::FlushPath(destination));
}

bool CacheConverter::CopyBeside(const std::string& stagingOS, const std::string& incoming,
                                int& error) {
    error = 0;
    if (DryRun())
        return true;
    if (!IsRealFolder(stagingOS)) {
        error = IsLink(stagingOS) ? ELOOP : ENOTDIR;  // never copied through a link
        return false;
    }
    std::string text;
    DeleteDir(incoming, text);
    if (copyDirectory(stagingOS.c_str(), incoming.c_str(), false))
        return true;
    error = CopyError();
    DeleteDir(incoming, text);
    return false;
}

bool CacheConverter::MergeInto(const std::string& incoming, const std::string& regularOS,
                               int& error) {
    error = 0;
    if (DryRun())
        return true;
    error = MergeByRename(incoming, regularOS, false);
    if (error == 0)
        error = FlushTreeAndParent(regularOS);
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

void CacheConverter::ClearLeftovers(const std::string& folder, bool below) {
    if (DryRun())
        return;
    ClearLeftoversIn(folder, below ? CZuDirectory::kMaxWalkDepth : 0);
}

void CacheConverter::ClearLeftoversIn(const std::string& folder, int levels) {
    for (const SZuDirEntry& entry : Entries(folder)) {
        const std::string path = folder + "/" + entry.name;
        if (!IsOwnLeftover(entry.name)) {
            // Folders are entered without following links: a link's target is not the cache's.
            if (levels > 0 && entry.isFolder && !entry.isLink)
                ClearLeftoversIn(path, levels - 1);
            continue;
        }
        std::string error;
        bool removed = true;
        if (entry.isFolder && !entry.isLink) {
            removed = DeleteDir(path, error);
        } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            removed = false;
            error = std::strerror(errno);
        }
        if (removed)
            Log().DebugLvl("ClearLeftovers", 1, "Removed [%s] left by an interrupted run",
                           path.c_str());
        else
            Log().DebugLvl("ClearLeftovers", 0, "Cannot remove [%s] left by an interrupted run: %s",
                           path.c_str(), error.c_str());
    }
}

bool CacheConverter::IsOwnLeftover(const std::string& name) {
    return EndsWith(name, kRemovingSuffix) || EndsWith(name, kIncomingSuffix);
}

std::string CacheConverter::BesideName(const std::string& path) {
    return path + kIncomingSuffix;
}

int CacheConverter::WriteFileDurably(const std::string& path, const std::string& text) {
    return platform::base::ReplaceFileDurably(path, text, 0644, BesideName(path));
}

}  // namespace upd::layout::convert
