// Comparing two file lists by checksum, and the appliance and additional-sync lists of a central
// cache with those a remote cache reports.
#include "src/cache/QDUpdateCache.h"
#include "src/cache/compare/DeleteListNames.h"
#include "src/cache/compare/FileListDiff.h"
#include "src/cache/compare/PageArena.h"
#include "src/shared/files/FileHelpers.h"

using UpdatePatches::File;

// Sorts both lists by position with DiffFileLists, then reads the result bits back: target entries
// that are gone go to `remove`, source entries to be sent go to `send`. Both outputs are appended
// to, so what they held before stays. Names in `source` and `target` may come back changed, with
// slashes for backslashes. The result is true on every path, also when a null pointer makes it
// return with nothing compared.
bool QDUpdateCache::CompareFileCksums(std::vector<File>* source, std::vector<File>* target,
                                      std::vector<File>* send, std::vector<File>* remove) {
    if (source == nullptr || target == nullptr || send == nullptr || remove == nullptr) {
        return true;
    }
    const long jobId = static_cast<long>(m_jobId);
    // The arena is made at the first comparison and kept in the member, so later ones reuse its
    // memory. DiffFileLists resets it before returning, so two comparisons on one object must not
    // overlap.
    if (!m_compareMemory) {
        m_compareMemory = std::make_unique<upd::cache::PageArena>();
    }
    // With source a=1, b=2, d=5 and target a=1, b=3, c=4 (name=checksum), `send` is set for b and
    // d and `gone` for c. The bits go by list position, so neither list may be reordered or
    // resized before both loops have run.
    const upd::cache::FileListDiff diff =
        upd::cache::DiffFileLists(*source, *target, *m_compareMemory);
    // Collected apart from `remove`, so that the name check below goes over this comparison's
    // entries and not those the caller already had there.
    std::vector<File> gone;
    for (size_t i = 0; i < target->size(); ++i) {
        // At most one of the two bits is set for an entry. A file whose checksum merely differs
        // has neither: it shows up through `send` alone and is not deleted first.
        if (diff.gone[i]) {
            gone.push_back((*target)[i]);
        } else if (diff.unknown[i]) {
            // The source has the file but could not tell its checksum: keep it.
            m_event.DebugLvl("CompareFileCksums", 10, jobId,
                             "Checksum of [%s] is not available, file is kept",
                             (*target)[i].GetStringOr(File::kName).c_str());
        }
    }
    upd::cache::DropUnsafeDeleteNames(gone, File::kName, {m_event, "CompareFileCksums", jobId});
    remove->insert(remove->end(), gone.begin(), gone.end());
    // Each source entry is decided by itself, so a name listed twice, with checksums, and missing
    // from the target is sent twice.
    for (size_t i = 0; i < source->size(); ++i) {
        if (diff.send[i]) {
            send->push_back((*source)[i]);
        }
    }
    return true;
}

// Chooses between four cases: central list unset, central list empty, remote list empty, or both
// filled, where CompareFileCksums finds the difference. `central` and `remote` are copies, so the
// caller's messages stay as they are. An output that the chosen case does not assign keeps what
// the caller passed in.
bool QDUpdateCache::CompareAdditionalSyncFiles(UpdatePatches::AdditionalSyncFilesList central,
                                               UpdatePatches::AdditionalSyncFilesList remote,
                                               UpdatePatches::AdditionalSyncFilesList& toSend,
                                               UpdatePatches::AdditionalSyncFilesList& toDelete) {
    using List = UpdatePatches::AdditionalSyncFilesList;
    const long jobId = static_cast<long>(m_jobId);
    // The list lines are logged at level 1 but only from debug level 10 up, which also spares the
    // copy each print call takes of its by-value list.
    const bool details = m_event.GetDebugLevel() > 9;
    if (details) {
        m_event.DebugLvl("CompareAdditionalSyncFiles", 1, jobId, "HV additonal sync file list");
        PrintFilesForAddSyncVec(central, true);
        m_event.DebugLvl("CompareAdditionalSyncFiles", 1, jobId,
                         "Remote cache additional sync file list");
        PrintFilesForAddSyncVec(remote, true);
    }
    std::vector<File> centralFiles;
    std::vector<File> remoteFiles;
    central.GetObjectList(List::kFiles, centralFiles);
    remote.GetObjectList(List::kFiles, remoteFiles);
    if (!central.isSet(List::kFiles)) {
        // Not computed is not empty: deleting on its word would empty the remote folder.
        m_event.DebugLvl("CompareAdditionalSyncFiles", 0, jobId,
                         "Additional sync file list of HV was not computed, nothing is sent or "
                         "deleted");
    } else if (centralFiles.empty()) {
        m_event.DebugLvl("CompareAdditionalSyncFiles", 2, jobId,
                         "Additional Sync file list is empty on HV, need to delete all additonal "
                         "sync files from remote cache.");
        // Also reached when both lists are empty; the delete list then has no files. Names keep
        // the form the remote cache reported, since only the checksum comparison rewrites
        // backslashes.
        toDelete = remote;
        upd::cache::DropUnsafeDeleteNames(toDelete, List::kFiles,
                                          {m_event, "CompareAdditionalSyncFiles", jobId});
    } else if (remoteFiles.empty()) {
        m_event.DebugLvl("CompareAdditionalSyncFiles", 2, jobId,
                         "Additional Sync file list is empty on remote cache, need to copy all "
                         "additonal sync files to remote cache.");
        // No checksum is looked at here, so entries without one are sent too, while
        // CompareFileCksums would leave them out.
        toSend = central;
    } else {
        m_event.DebugLvl("CompareAdditionalSyncFiles", 2, jobId,
                         "HV and remote additional sync files list is not empty, calculating the "
                         "difference using file checksum");
        std::vector<File> send;
        std::vector<File> remove;
        // Both vectors start empty because CompareFileCksums appends. It has already dropped the
        // refused delete names, so this branch needs no DropUnsafeDeleteNames call of its own.
        CompareFileCksums(&centralFiles, &remoteFiles, &send, &remove);
        toSend.SetObjectList(List::kFiles, send);
        toDelete.SetObjectList(List::kFiles, remove);
    }
    if (details) {
        m_event.DebugLvl("CompareAdditionalSyncFiles", 1, jobId,
                         "Additional sync files to send list");
        PrintFilesForAddSyncVec(toSend, false);
        m_event.DebugLvl("CompareAdditionalSyncFiles", 1, jobId,
                         "Additional sync files to delete list");
        PrintFilesForAddSyncVec(toDelete, false);
    }
    return true;
}

// Brings the remote names under the appliance folder first, because names are compared exactly and
// would otherwise match none of the central ones. The rewrite works on the by-value copy, but its
// result reaches the caller through `toDelete`, whose names therefore carry the folder.
bool QDUpdateCache::CompareApplianceFiles(UpdatePatches::ApplianceFilesInfo central,
                                          UpdatePatches::ApplianceFilesInfo remote,
                                          UpdatePatches::ApplianceFilesInfo& toSend,
                                          UpdatePatches::ApplianceFilesInfo& toDelete) {
    using Info = UpdatePatches::ApplianceFilesInfo;
    const long jobId = static_cast<long>(m_jobId);
    // The remote names are relative to the appliance folder; the central ones begin with it.
    if (std::vector<CNMessageBase>* files = remote.MutableObjectList(Info::kFiles)) {
        for (CNMessageBase& file : *files) {
            // A name that already begins with the appliance folder stays as it came.
            std::string name = file.GetStringOr(File::kName);
            WinPath(name);
            // Only a whole first component counts as the folder: "QDAppliance\a.zip" stays, while
            // "QDApplianceOld\a.zip" gets the prefix. Without a separator the tested part is
            // empty, so "a.zip" becomes "QDAppliance\a.zip".
            const size_t separator = name.find('\\');
            if (name.substr(0, separator == std::string::npos ? 0 : separator) != "QDAppliance") {
                file.SetString(File::kName, "QDAppliance\\" + name);
            }
        }
    }
    const bool details = m_event.GetDebugLevel() > 9;
    if (details) {
        m_event.DebugLvl("CompareApplianceFiles", 1, jobId, "HV appliance file list");
        PrintApplianceFileVec(central, true);
        m_event.DebugLvl("CompareApplianceFiles", 1, jobId, "Remote cache appliance file list");
        PrintApplianceFileVec(remote, true);
    }
    std::vector<File> centralFiles;
    std::vector<File> remoteFiles;
    central.GetObjectList(Info::kFiles, centralFiles);
    remote.GetObjectList(Info::kFiles, remoteFiles);
    if (centralFiles.empty()) {
        m_event.DebugLvl("CompareApplianceFiles", 2, jobId,
                         "Appliance Sync file list is empty on HV, need to delete all appliance "
                         "sync files from remote cache.");
        toDelete = remote;
        upd::cache::DropUnsafeDeleteNames(toDelete, Info::kFiles,
                                          {m_event, "CompareApplianceFiles", jobId});
    } else if (remoteFiles.empty()) {
        m_event.DebugLvl("CompareApplianceFiles", 2, jobId,
                         "Appliance Sync file list is empty on remote cache, need to copy all "
                         "appliance sync files to remote cache.");
        toSend = central;
    } else {
        m_event.DebugLvl("CompareApplianceFiles", 2, jobId,
                         "HV and remote appliance files list is not empty, calculating the "
                         "difference using file checksum");
        std::vector<File> send;
        std::vector<File> remove;
        // Central names written with slashes still match the backslash prefix added above, as the
        // comparison turns backslashes into slashes in both lists first.
        CompareFileCksums(&centralFiles, &remoteFiles, &send, &remove);
        toSend.SetObjectList(Info::kFiles, send);
        toDelete.SetObjectList(Info::kFiles, remove);
    }
    if (details) {
        m_event.DebugLvl("CompareApplianceFiles", 1, jobId, "Appliance files to send list");
        PrintApplianceFileVec(toSend, false);
        m_event.DebugLvl("CompareApplianceFiles", 1, jobId, "Appliance sync files to delete list");
        PrintApplianceFileVec(toDelete, false);
    }
    return true;
}
