// Conversions between the two file-list forms of a cache request (File and BinaryV11) and the
// name rewrites that put loose-update and pack files under their OS's media folder.
#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/OSTypeLookups.h"

using UpdatePatches::BinaryV11;
using UpdatePatches::File;

// Appends to `files`, keeping what is there. The path becomes the file's name and the media
// entry's own name is not carried over. A checksum that is unset stays unset, which a later
// comparison reads as not available.
void QDUpdateCache::ConvertBinaryV11ListToFileList(std::vector<BinaryV11>& media,
                                                   std::vector<File>& files) {
    files.reserve(files.size() + media.size());
    for (const BinaryV11& entry : media) {
        File file;
        file.SetString(File::kName, entry.GetStringOr(BinaryV11::kPath));
        if (entry.isSet(BinaryV11::kChecksum)) {
            file.SetString(File::kChecksum, entry.GetStringOr(BinaryV11::kChecksum));
        }
        files.push_back(std::move(file));
    }
}

// Writes the file's name to both path and name, so converting back, which reads the path, gives
// the same names.
void QDUpdateCache::ConvertFileListToBinaryV11List(std::vector<File>& files,
                                                   std::vector<BinaryV11>& media) {
    media.reserve(media.size() + files.size());
    for (const File& file : files) {
        BinaryV11 entry;
        const std::string name = file.GetStringOr(File::kName);
        entry.SetString(BinaryV11::kPath, name);
        entry.SetString(BinaryV11::kName, name);
        // An unavailable checksum stays unset rather than becoming a value.
        if (file.isSet(File::kChecksum)) {
            entry.SetString(BinaryV11::kChecksum, file.GetStringOr(File::kChecksum));
        }
        media.push_back(std::move(entry));
    }
}

// Rewrites names in place, "a\b.zip" to "a/b.zip"; a name without a backslash is not written
// again.
void QDUpdateCache::ConvertFileVec(std::vector<File>* files) {
    if (files == nullptr) {
        return;
    }
    for (File& file : *files) {
        std::string name = file.GetStringOr(File::kName);
        if (name.find('\\') == std::string::npos) {
            continue;
        }
        for (char& c : name) {
            c = c == '\\' ? '/' : c;
        }
        file.SetString(File::kName, name);
    }
}

// For OS 1, taken as not Unix, "x.zip" becomes "BinaryPayload32/LooseUpdates/Updates/x.zip", or
// "BinaryPayload32/LooseUpdates/x.zip" for pack files. Call it once per list: a second call would
// put the prefix in front again.
void QDUpdateCache::PrependLooseUpdateLoc(int osId, std::vector<File>& files, bool packFiles) {
    std::string prefix;
    if (IsUnix(osId)) {
        const char* name = GetOSNameFromId(osId);
        // The lookup may give null, from which a std::string must not be built.
        prefix = name != nullptr ? name : "";
    } else {
        prefix = osId == 1 ? "BinaryPayload32" : "BinaryPayload";
    }
    prefix += "/LooseUpdates/";
    if (!packFiles) {
        prefix += "Updates/";
    }
    for (File& file : files) {
        file.SetString(File::kName, prefix + file.GetStringOr(File::kName));
    }
}
