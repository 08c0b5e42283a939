/*
 * Flattens nested release records into one row per file. AppendCacheFileRows walks releases and
 * their operating systems, keeping the values shared by a group in a base row; the helpers copy
 * that row for each file and add the list's label and the file's name. Rows are added to the
 * caller's vector, which is not cleared first.
 */
#include "host/home/CacheFileRows.h"

#include "platform/base/PrintableText.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"

namespace host {
namespace {

using UpdatePatches::BinaryV11;
using UpdatePatches::File;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;

// The position picks which of the record's file lists is read, and the label tells the rows of the
// different lists apart.
void AppendFiles(const FilesForOS& os, int position, const char* list, const CacheFileRow& base,
                 std::vector<CacheFileRow>& rows) {
    std::vector<File> files;
    os.GetObjectList(position, files);
    for (const File& file : files) {
        CacheFileRow row = base;
        row.list = list;
        row.name = platform::base::PrintableText(file.GetStringOr(File::kName));
        rows.push_back(std::move(row));
    }
}

void AppendMedia(const FilesForOS& os, const CacheFileRow& base, std::vector<CacheFileRow>& rows) {
    std::vector<BinaryV11> media;
    os.GetObjectList(FilesForOS::kMediaFiles, media);
    for (const BinaryV11& file : media) {
        CacheFileRow row = base;
        row.list = "media";
        // The comparison carries the path; a list straight from a walk has it too.
        const std::string path = file.GetStringOr(BinaryV11::kPath);
        // The name stands in when the record has no path, so the row still shows which file is
        // meant.
        row.name =
            platform::base::PrintableText(path.empty() ? file.GetStringOr(BinaryV11::kName) : path);
        rows.push_back(std::move(row));
    }
}

}  // namespace

void AppendCacheFileRows(const std::vector<FilesForRel>& releases,
                         std::vector<CacheFileRow>& rows) {
    for (const FilesForRel& release : releases) {
        // Made anew for each release, so no value carries over from the one before.
        CacheFileRow base;
        base.releaseId = static_cast<int>(release.GetIntOr(FilesForRel::kRelId, 0));
        base.release = GetRelNameFromId(base.releaseId);
        // An id without a known name is shown as its number, so the row can still be traced to its
        // release.
        if (base.release.empty())
            base.release = std::to_string(base.releaseId);
        base.featureFolder =
            platform::base::PrintableText(release.GetStringOr(FilesForRel::kSPFolderName));
        std::vector<FilesForOS> oses;
        release.GetObjectList(FilesForRel::kFilesForOS, oses);
        for (const FilesForOS& os : oses) {
            // These two fields are overwritten for each operating system and must be set before
            // the calls below, which copy the base into their rows.
            base.osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
            const char* osName = GetOSNameFromId(base.osId);
            // The lookup may give null or an empty name; both fall back to the number, and testing
            // for null first keeps the dereference valid.
            base.os = osName != nullptr && *osName != '\0' ? osName : std::to_string(base.osId);
            AppendFiles(os, FilesForOS::kSPFiles, "service pack", base, rows);
            AppendFiles(os, FilesForOS::kLooseUpdateFiles, "loose update", base, rows);
            AppendFiles(os, FilesForOS::kInstallerFiles, "installer", base, rows);
            AppendMedia(os, base, rows);
        }
    }
}

}  // namespace host
