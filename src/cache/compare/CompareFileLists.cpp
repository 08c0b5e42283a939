// Comparing two file lists by checksum, and the appliance and additional-sync lists of a central
// cache with those a remote cache reports.
#include <unordered_map>
#include <unordered_set>

#include "src/cache/QDUpdateCache.h"
#include "src/cache/requests/RequestPaths.h"
#include "src/shared/files/FileHelpers.h"

using UpdatePatches::File;

namespace {

// A checksum that is unset or empty was not available when the list was made.
bool HasChecksum(const File& file, std::string& checksum) {
    if (!file.GetString(File::kChecksum, checksum) || checksum.empty()) {
        return false;
    }
    checksum = ToLowerCase(checksum.c_str());
    return true;
}

}  // namespace

bool QDUpdateCache::CompareFileCksums(std::vector<File>* source, std::vector<File>* target,
                                      std::vector<File>* send, std::vector<File>* remove) {
    if (source == nullptr || target == nullptr || send == nullptr || remove == nullptr) {
        return true;
    }
    const long jobId = static_cast<long>(m_jobId);
    ConvertFileVec(source);
    ConvertFileVec(target);
    std::unordered_map<std::string, std::string> sourceMap;
    std::unordered_set<std::string> unavailable;
    sourceMap.reserve(source->size());
    std::string checksum;
    for (const File& file : *source) {
        std::string name = file.GetStringOr(File::kName);
        if (HasChecksum(file, checksum)) {
            sourceMap[std::move(name)] = checksum;
        } else {
            unavailable.insert(std::move(name));
        }
    }
    std::unordered_map<std::string, std::string> targetMap;
    targetMap.reserve(target->size());
    for (const File& file : *target) {
        std::string name = file.GetStringOr(File::kName);
        HasChecksum(file, checksum) ? void() : checksum.clear();
        const bool known = sourceMap.count(name) != 0;
        if (!known) {
            if (unavailable.count(name) != 0) {
                // The source has the file but could not tell its checksum: keep it.
                m_event.DebugLvl("CompareFileCksums", 10, jobId,
                                 "Checksum of [%s] is not available, file is kept", name.c_str());
            } else if (!upd::cache::IsSafeRelativeName(name)) {
                m_event.DebugLvl("CompareFileCksums", 0, jobId,
                                 "Refusing to delete [%s]: not a relative name inside the cache",
                                 name.c_str());
            } else {
                remove->push_back(file);
            }
        }
        targetMap[std::move(name)] = checksum;
    }
    for (const File& file : *source) {
        if (!HasChecksum(file, checksum)) {
            continue;
        }
        const auto found = targetMap.find(file.GetStringOr(File::kName));
        if (found == targetMap.end() || found->second != checksum) {
            send->push_back(file);
        }
    }
    return true;
}

bool QDUpdateCache::CompareAdditionalSyncFiles(UpdatePatches::AdditionalSyncFilesList central,
                                               UpdatePatches::AdditionalSyncFilesList remote,
                                               UpdatePatches::AdditionalSyncFilesList& toSend,
                                               UpdatePatches::AdditionalSyncFilesList& toDelete) {
    using List = UpdatePatches::AdditionalSyncFilesList;
    const long jobId = static_cast<long>(m_jobId);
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
        toDelete = remote;
    } else if (remoteFiles.empty()) {
        m_event.DebugLvl("CompareAdditionalSyncFiles", 2, jobId,
                         "Additional Sync file list is empty on remote cache, need to copy all "
                         "additonal sync files to remote cache.");
        toSend = central;
    } else {
        m_event.DebugLvl("CompareAdditionalSyncFiles", 2, jobId,
                         "HV and remote additional sync files list is not empty, calculating the "
                         "difference using file checksum");
        std::vector<File> send;
        std::vector<File> remove;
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

bool QDUpdateCache::CompareApplianceFiles(UpdatePatches::ApplianceFilesInfo central,
                                          UpdatePatches::ApplianceFilesInfo remote,
                                          UpdatePatches::ApplianceFilesInfo& toSend,
                                          UpdatePatches::ApplianceFilesInfo& toDelete) {
    using Info = UpdatePatches::ApplianceFilesInfo;
    const long jobId = static_cast<long>(m_jobId);
    // The remote names are relative to the appliance folder; the central ones begin with it.
    if (std::vector<CNMessageBase>* files = remote.MutableObjectList(Info::kFiles)) {
        for (CNMessageBase& file : *files) {
            std::string name = file.GetStringOr(File::kName);
            WinPath(name);
            const std::string first =
                name.substr(0, name.find('\\') == std::string::npos ? 0 : name.find('\\'));
            if (first != "QDAppliance") {
                name = "QDAppliance\\" + name;
            }
            file.SetString(File::kName, name);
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
