// copyDirectory and MoveDirectory of FileHelpers.h. Symbolic links inside the tree are copied
// or moved as links (made anew at the target with the same text), never read through: a link to
// a file outside the cache must not put that file's content into the cache.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/CZuString.h"
#include "platform/fs/CZuDirectory.h"
#include "platform/fs/CZuFile.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/files/FolderListing.h"

namespace {

// One set of options handed unchanged through the whole recursion. It only refers to the log, so
// it must not outlive copyOrMoveDirImpl, which owns that object.
struct CopyJob {
    EvDebug& log;
    const char* tag;  // "[MoveDirectory]" or "[copyDirectory]"
    bool move;
    bool makeWritable;
};

// Makes a link at `target` with the text of the link at `source`; 0 or the errno.
int CopyLink(const std::string& source, const std::string& target) {
    // readlink does not end the text with a null, so one byte more than it may fill is kept for
    // the terminator written below.
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t length = ::readlink(source.c_str(), text.data(), text.size() - 1);
    if (length < 0)
        return errno;
    text[static_cast<size_t>(length)] = '\0';
    ::unlink(target.c_str());  // a file or link of that name is replaced, as a copy would be
    // The text is taken over unchanged, so a relative link is resolved from its new folder.
    // symlink fails on an existing name, which is why the target was unlinked first.
    return ::symlink(text.data(), target.c_str()) == 0 ? 0 : errno;
}

// Works on the finished copy but decides by the mode of the source, which the caller read before
// copying. A failed chmod is logged and does not fail the copy.
void ClearReadOnly(const CopyJob& job, const std::string& sourcePath, const std::string& target,
                   mode_t mode) {
    // Either write bit is enough to leave the file alone. A source mode of 0444 gives 0664 and
    // 0555 gives 0775, while 0464 is skipped because its group can write already.
    if (!job.makeWritable || (mode & 0220) != 0)
        return;
    job.log.DebugLvl("copyOrMoveDirImpl", 8,
                     "File [%s] has read-only bit set, file attribute [%x]. Now trying to clear "
                     "the RO bit",
                     sourcePath.c_str(), static_cast<unsigned>(mode));
    // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    if (CZuError e = CZuFile::Chmod(target.c_str(), (mode & 07777) | 0220); e.IsError()) {
        job.log.Debug(job.tag,
                      "Cannot clear the read-only attribute for file [%s] with error [%s], "
                      "continuing",
                      target.c_str(), e.GetErrorText().c_str());
        return;
    }
    job.log.DebugLvl("copyOrMoveDirImpl", 8, "Successfuly clear the RO bit for file [%s]",
                     target.c_str());
}

// `info` must describe the entry itself, not what a link points to, or the link branch could never
// be taken.
bool CopyOneFile(const CopyJob& job, const std::string& sourcePath, const std::string& target,
                 const struct stat& info) {
    const bool link = S_ISLNK(info.st_mode);
    // Starts without an error and stays so when CopyLink succeeds, so one check below serves both
    // the file and the link branch.
    CZuError copied;
    if (!link) {
        copied = CZuFile::Copy(sourcePath.c_str(), target.c_str());
    } else if (const int err = CopyLink(sourcePath, target); err != 0) {
        copied = CZuError(err, std::strerror(err));
    }
    if (copied.IsError()) {
        job.log.Debug(job.tag, "Failed to copy file [%s] to [%s] with error [%s]",
                      sourcePath.c_str(), target.c_str(), copied.GetErrorText().c_str());
        return false;
    }
    if (job.move) {
        // The source goes only after its copy has succeeded, so a failed copy loses nothing. If
        // the deletion fails, the file exists in both places and the move still counts as done.
        if (CZuError e = CZuFile::Delete(sourcePath.c_str()); e.IsError()) {
            job.log.Debug(job.tag, "Cannot delete file [%s] with error [%s], continuing",
                          sourcePath.c_str(), e.GetErrorText().c_str());
        }
    }
    // chmod follows links, so calling it for a copied link would change the mode of the file it
    // points to.
    if (!link)
        ClearReadOnly(job, sourcePath, target, info.st_mode);
    return true;
}

// Handles one folder and calls itself for each subfolder. The first entry that fails stops the
// walk at every level above it, and what was copied or moved by then remains.
bool CopyOrMoveTree(const CopyJob& job, const std::string& source, const std::string& target) {
    CFolderListing listing(job.log, job.tag, source);
    if (!listing.Open())
        return false;
    // Checked only after the source could be opened, so a missing source does not leave a new
    // empty target. An existing target is kept and the entries are added to it.
    if (QDInstallCommonUtils::QDInstallAccess(target.c_str(), 0) != 0) {
        job.log.DebugLvl(job.tag, 10, "Folder [%s] does not exist, creating it", target.c_str());
        if (!recursiveCreateDir(target.c_str())) {
            job.log.Debug(job.tag, "Failed to create folder [%s]", target.c_str());
            return false;
        }
    }
    while (!listing.AtEnd()) {
        const std::string sourcePath = listing.EntryPath();
        const std::string targetPath =
            CZuString::Format("{1}{2}{3}", target, "/", listing.Entry().name).str();
        struct stat info {};
        if (!listing.StatEntry(info))
            return false;
        // StatEntry does not follow links here, so a link to a folder goes to CopyOneFile and is
        // made anew as a link; only real folders are descended into.
        const bool ok = S_ISDIR(info.st_mode) ? CopyOrMoveTree(job, sourcePath, targetPath)
                                              : CopyOneFile(job, sourcePath, targetPath, info);
        if (!ok || !listing.Advance())
            return false;
    }
    if (job.move) {
        // Must come after the loop, when the entries have been moved out. The source folder may
        // remain after a failure here, yet the result stays true because the contents have
        // arrived.
        if (CZuError e = CZuDirectory::Remove(source.c_str(), false, false); e.IsError()) {
            job.log.Debug(job.tag, "Cannot delete folder [%s] with error [%s], continuing",
                          source.c_str(), e.GetErrorText().c_str());
        }
    }
    return true;
}

bool copyOrMoveDirImpl(const char* source, const char* target, bool move, bool makeWritable) {
    EvDebug log;
    const CopyJob job{log, move ? "[MoveDirectory]" : "[copyDirectory]", move, makeWritable};
    // Checked before the call below, which builds a std::string from each pointer; a null there
    // would be undefined behaviour.
    if (source == nullptr || target == nullptr) {
        log.Debug(job.tag, "No source or target folder given");
        return false;
    }
    return CopyOrMoveTree(job, source, target);
}

}  // namespace

bool copyDirectory(const char* source, const char* target, bool makeWritable) {
    return copyOrMoveDirImpl(source, target, false, makeWritable);
}

// With `makeWritable` false, ClearReadOnly returns at once for moved files.
bool MoveDirectory(const char* source, const char* target) {
    return copyOrMoveDirImpl(source, target, true, false);
}
