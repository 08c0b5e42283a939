/*
 * Turns the release, folder and OS ids of a request entry into one line of text, and merges such
 * lines into a list without duplicates, keeping the order in which they first appeared.
 */
#include "src/agents/cacherequest/SyncupScope.h"

#include <algorithm>

#include "platform/msg/classes/UpdatePatchesFiles.h"

namespace upd::agents {

std::string ScopeOf(const UpdatePatches::FilesForRel& entry) {
    using UpdatePatches::FilesForOS;
    using UpdatePatches::FilesForRel;
    std::string text = "release " + std::to_string(entry.GetIntOr(FilesForRel::kRelId, 0));
    const std::string folder = entry.GetStringOr(FilesForRel::kSPFolderName);
    if (!folder.empty())
        text += " " + folder;
    std::vector<FilesForOS> oses;
    entry.GetObjectList(FilesForRel::kFilesForOS, oses);
    std::string ids;
    // The comma goes before every id but the first, so ids 3 and 16 give "3,16"; an OS without an
    // id shows as 0.
    for (const FilesForOS& os : oses)
        ids += (ids.empty() ? "" : ",") + std::to_string(os.GetIntOr(FilesForOS::kOsId, 0));
    if (!ids.empty())
        text += " OS " + ids;
    return text;
}

void AddScope(std::vector<std::string>& scope, const std::vector<std::string>& more) {
    // Searching the growing `scope` also drops repeats within `more` itself.
    for (const std::string& text : more)
        if (std::find(scope.begin(), scope.end(), text) == scope.end())
            scope.push_back(text);
}

}  // namespace upd::agents
