// Path-text, file and folder helpers on the local disk. Failures are logged and reported by false,
// an error code or an error text; nothing throws. Inside the trees they walk, measure, copy, move
// or delete, symbolic links are never followed: a link is measured, copied, moved or deleted as
// the link itself, so no walk leaves the tree it was given.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>
#include "platform/base/Export.h"

// Separator forms: every "\" becomes "/" (UnixPath), every "/" becomes "\" (WinPath), in place.
UPD_EXPORT void UnixPath(std::string& path);
UPD_EXPORT void UnixPath(char* path);
UPD_EXPORT void WinPath(std::string& path);
UPD_EXPORT void WinPath(char* path);
// A lower-case copy; "" for null.
UPD_EXPORT std::string ToLowerCase(const char* text);
// Removes one final "\" or "/"; whether it did.
UPD_EXPORT bool StripTrailingBackslash(std::string& path);
// Removes every final blank and line feed.
UPD_EXPORT void StripTrailingWhitespace(std::string& text);
// Removes every final blank, line feed and `c`.
UPD_EXPORT void StripTrailingChars(std::string& text, char c);
// From `start` on, replaces each of / : * ? " < > | % by `replacement`.
UPD_EXPORT void replaceSpecialChars(std::string& text, unsigned start, char replacement);

UPD_EXPORT bool isFilePresent(const char* path);
UPD_EXPORT bool IsADirectory(const char* path);
// True when the path does not exist or is an empty folder.
UPD_EXPORT bool IsFolderEmpty(const char* path);
// True when the path does not exist or holds 0 bytes (a file, or a folder of empty files).
UPD_EXPORT bool IsFileEmpty(const char* path);
// The size of a regular file; false (logged) for anything else.
UPD_EXPORT bool GetRegularFileSize(const char* path, uint64_t& size);
// The size of a file, or of everything in a folder tree; false (logged) when any part of it
// cannot be read.
UPD_EXPORT bool GetDirectorySize(const char* path, uint64_t& size);

// Appends the files (not the folders) below root/relative, named relative to the root; with
// `recursive` from every level. False (logged) on the first failure; what was appended stays.
UPD_EXPORT bool GetAllFilesInDir(const std::string& root, const std::string& relative,
                                 std::vector<std::string>& files, bool recursive);
// Appends every file and folder below the folder, named relative to it, each folder before its
// contents. A path that is not a folder gives true and nothing.
UPD_EXPORT bool GetRecursiveFilesNFol(const std::string& folder, std::vector<std::string>& entries);
// Keeps in `files`, in order, only the entries that occur in `allowed`. Always true.
UPD_EXPORT bool RemoveExtraFilesFromList(std::list<std::string>& files,
                                         const std::list<std::string>& allowed);

// Creates the folder and its missing parents (mode 0755). A path without "/" gives false.
UPD_EXPORT bool recursiveCreateDir(const char* path);
// Copies (moves) the tree below `source` into `target`, creating it. With `makeWritable`, copies
// of files that their owner and group cannot write get the owner and group write bits. What was
// done before a failure stays done.
UPD_EXPORT bool copyDirectory(const char* source, const char* target, bool makeWritable);
UPD_EXPORT bool MoveDirectory(const char* source, const char* target);
// Removes a file or a folder tree; true when the path does not exist. `error` names the entry
// that could not be removed.
UPD_EXPORT bool DeleteDir(const std::string& path, std::string& error);
UPD_EXPORT bool DeleteDir(const std::string& path);
// Removes a folder tree: 0, or the platform's error code with its text in `error`.
UPD_EXPORT int RemoveDir(const char* path, std::string& error);
