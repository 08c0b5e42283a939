// Flushing to the disk what a copy or move wrote, so that a power cut after it keeps it: a
// process that copies files and then removes their source flushes the copies (their data and the
// entries of their folders, fsync(2)) before the source goes. Without it a power cut can leave the
// copies' names with empty or partial files while the source is already gone; a kill alone cannot,
// since the system's cache holds what was written.
//
// Nothing here follows a symbolic link: a link's text belongs to its folder and is flushed with
// it, and what a link points to is not the caller's to flush.
#pragma once

#include <string>

namespace platform::fs {

// fsync of one file or folder: 0, or the errno of opening or flushing it. A link is not opened
// (0: its folder holds it); a path that is missing gives ENOENT.
int FlushPath(const std::string& path);

// FlushPath of every file and folder below `root`, each folder after what it holds, and of `root`
// itself last: 0, or the first errno met (the walk goes on past it).
int FlushTree(const std::string& root);

// One flush of the whole file system that holds the open file or folder `fd` (syncfs(2)): the
// content and names of every file on it, whoever wrote them. 0, or the errno of the flush, which
// includes a write-back error met on that file system since `fd` was opened: a caller that relies
// on it for its own files opens `fd` before it writes them.
int FlushFileSystem(int fd);
// Whether FlushFileSystem tells the write-back errors it meets (Linux 5.8 and later); before, it
// succeeds whatever was lost, and only a flush of each file tells.
bool FileSystemFlushTellsErrors();
// Starts writing the content of the open file `fd` to the disk without waiting for it, so that a
// flush later has less left to wait for. A hint only: what fails here, the flush tells.
void StartWriteback(int fd);

}  // namespace platform::fs
