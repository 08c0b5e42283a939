/*
 * Filters delete lists in place, so that a refused entry is gone before the message is handed on.
 * The message overloads fetch each list through SetList and pass it to the header's template,
 * which asks MayDelete about every entry and erases those it refuses.
 */
#include "src/cache/compare/DeleteListNames.h"

#include "src/cache/requests/RequestPaths.h"

namespace upd::cache {

bool MayDelete(const std::string& name, const DeleteListLog& where) {
    if (IsSafeRelativeName(name)) {
        return true;
    }
    where.log.DebugLvl(where.function, 0, where.jobId,
                       "Refusing to delete [%s]: not a relative name inside the cache",
                       name.c_str());
    return false;
}

namespace {

// The list at `position` when it is set; asking for an unset one would set it.
std::vector<CNMessageBase>* SetList(CNMessageBase& message, int position) {
    return message.isSet(position) ? message.MutableObjectList(position) : nullptr;
}

}  // namespace

void DropUnsafeDeleteNames(CNMessageBase& message, int filesPosition, const DeleteListLog& where) {
    if (std::vector<CNMessageBase>* files = SetList(message, filesPosition)) {
        DropUnsafeDeleteNames(*files, UpdatePatches::File::kName, where);
    }
}

void DropUnsafeDeleteNames(UpdatePatches::FilesForOS& entry, const DeleteListLog& where) {
    using UpdatePatches::FilesForOS;
    // These three lists hold File entries, checked by name through the general message overload.
    // Media entries are checked by path, so their list is handled apart below.
    for (int position :
         {FilesForOS::kSPFiles, FilesForOS::kLooseUpdateFiles, FilesForOS::kInstallerFiles}) {
        DropUnsafeDeleteNames(entry, position, where);
    }
    if (std::vector<CNMessageBase>* media = SetList(entry, FilesForOS::kMediaFiles)) {
        DropUnsafeDeleteNames(*media, UpdatePatches::BinaryV11::kPath, where);
    }
}

}  // namespace upd::cache
