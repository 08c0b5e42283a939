// Conversions between the two file kinds of a cache file list, path normalisation and the
// loose-update prefix of the media layout.
#include <algorithm>

#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/OSTypeLookups.h"

using UpdatePatches::BinaryV11;
using UpdatePatches::File;

// Appends one entry per file, in order, without clearing the target. Path and name both receive
// the full file name.
void QDUpdateCache::ConvertFileListToBinaryV11List(const std::vector<File>& files,
                                                   std::vector<BinaryV11>& mediaFiles) {
    for (const File& file : files) {
        const std::string name = file.GetStringOr(File::kName);
        BinaryV11 media;
        media.SetString(BinaryV11::kPath, name);
        media.SetString(BinaryV11::kName, name);
        media.SetString(BinaryV11::kChecksum, file.GetStringOr(File::kChecksum));
        mediaFiles.push_back(std::move(media));
    }
}

// Reads the path and not the name, so a list made by ConvertFileListToBinaryV11List comes back
// with the same names and checksums. Other fields of the media entry are dropped.
void QDUpdateCache::ConvertBinaryV11ListToFileList(const std::vector<BinaryV11>& mediaFiles,
                                                   std::vector<File>& files) {
    for (const BinaryV11& media : mediaFiles) {
        File file;
        file.SetString(File::kName, media.GetStringOr(BinaryV11::kPath));
        file.SetString(File::kChecksum, media.GetStringOr(BinaryV11::kChecksum));
        files.push_back(std::move(file));
    }
}

void QDUpdateCache::ConvertFileVec(std::vector<File>* files) {
    if (files == nullptr) {
        return;
    }
    // The loop needs a non-const reference so that the new name lands in the caller's list:
    // "a\b.txt" becomes "a/b.txt".
    for (File& file : *files) {
        std::string name = file.GetStringOr(File::kName);
        std::replace(name.begin(), name.end(), '\\', '/');
        file.SetString(File::kName, name);
    }
}

// Call this once per list: the prefix is added without checking for an existing one, so a second
// call would double it.
void QDUpdateCache::PrependLooseUpdateLoc(int osId, std::vector<File>* files, bool updatePack) {
    if (files == nullptr) {
        return;
    }
    std::string prefix;
    if (IsUnix(osId)) {
        const char* name = GetOSNameFromId(osId);
        if (name == nullptr || *name == '\0') {
            // Without a folder name the files would land beside every payload folder.
            m_event.DebugLvl("PrependLooseUpdateLoc", 0, static_cast<long>(m_jobId),
                             "No OS folder name for OS Id [%d], file names left unchanged", osId);
            return;
        }
        prefix = name;
    } else {
        // Reached only for ids that are not Unix. With id 1 and `updatePack` false, "x.msp"
        // becomes "BinaryPayload32/LooseUpdates/Updates/x.msp"; with `updatePack` true the
        // "Updates/" level is left out.
        prefix = osId == 1 ? "BinaryPayload32" : "BinaryPayload";
    }
    prefix += "/LooseUpdates/";
    if (!updatePack) {
        prefix += "Updates/";
    }
    for (File& file : *files) {
        file.SetString(File::kName, prefix + file.GetStringOr(File::kName));
    }
}
