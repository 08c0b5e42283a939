// Which binaries of an update or a cumulative update pack apply to a client's binary set and
// installed packages.
#include <algorithm>

#include "platform/msg/classes/UpdatePatchesInstallMaps.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/files/FileHelpers.h"

// A configuration-files object read here is of any of the three kinds, which hold their files at
// one position.
static_assert(int{UpdatePatches::UpdateConfigFiles::kFiles} ==
                  int{UpdatePatches::UpdatePackConfigFiles::kFiles} &&
              int{UpdatePatches::UpdateConfigFiles::kFiles} ==
                  int{UpdatePatches::ServicePackConfigFiles::kFiles});

namespace {

using UpdatePatches::File;

// A null list gives no ids, and a description whose id is unset is passed over. The result can
// therefore be shorter than the input, which matters to callers that read an empty list as "any
// package".
std::vector<int64_t> PackageIds(const std::vector<UpdatePatches::PackageDesc>* packages) {
    std::vector<int64_t> ids;
    if (packages != nullptr) {
        for (const UpdatePatches::PackageDesc& p : *packages) {
            int64_t id = 0;
            if (p.GetInt(UpdatePatches::PackageDesc::kPackageId, id)) {
                ids.push_back(id);
            }
        }
    }
    return ids;
}

// The File entries of a configuration-files object, names with slashes.
std::vector<File> ConfigFiles(const CNMessageBase* configFiles) {
    std::vector<File> files;
    if (configFiles != nullptr) {
        // Reading through the update kind's field position also works for an update pack's object,
        // because the assertion at the top of the file holds the positions equal.
        configFiles->GetObjectList(UpdatePatches::UpdateConfigFiles::kFiles, files);
    }
    // The names are changed in the extracted list, so the message they came from keeps its own
    // spelling.
    for (File& f : files) {
        std::string name = f.GetStringOr(File::kName);
        UnixPath(name);
        f.SetString(File::kName, name);
    }
    return files;
}

}  // namespace

// Descends from binary sets to packages to binaries and appends the matches to files. The applies
// flag is only ever raised, so the caller must clear it first. Either output may be null when the
// caller does not want it.
void QDUpdateCache::LoadApplicableBinFromUpdate(
    int binarySetId, const std::vector<UpdatePatches::PackageDesc>* packages,
    const UpdatePatches::SingleUpdate* update, bool* applies,
    std::vector<UpdatePatches::File>* files, bool skipStubs) {
    if (update == nullptr) {
        return;
    }
    const long jobId = static_cast<long>(m_jobId);
    const std::vector<int64_t> ids = PackageIds(packages);
    // Decided by the descriptions given and not by the ids extracted from them. A list whose
    // descriptions all lack an id is not "any package": it matches nothing.
    const bool anyPackage = packages == nullptr || packages->empty();
    const std::string updateName = update->GetStringOr(UpdatePatches::SingleUpdate::kName);
    std::vector<UpdatePatches::BinarySet> sets;
    update->GetObjectList(UpdatePatches::SingleUpdate::kBinarySets, sets);
    for (const UpdatePatches::BinarySet& set : sets) {
        // An id of 0 accepts every binary set. With id 5, sets 5 and 7 yield only set 5, and a set
        // without an id reads as -1 and is passed over.
        if (binarySetId != 0 && set.GetIntOr(UpdatePatches::BinarySet::kId, -1) != binarySetId) {
            continue;
        }
        std::vector<UpdatePatches::Package> setPackages;
        set.GetObjectList(UpdatePatches::BinarySet::kPackages, setPackages);
        for (const UpdatePatches::Package& package : setPackages) {
            const int64_t packageId = package.GetIntOr(UpdatePatches::Package::kId, -1);
            // With client packages 10 and 20, an update that carries packages 20 and 30
            // contributes only the binaries of package 20.
            if (!anyPackage && std::find(ids.begin(), ids.end(), packageId) == ids.end()) {
                continue;
            }
            std::vector<UpdatePatches::Binary> binaries;
            package.GetObjectList(UpdatePatches::Package::kBinaries, binaries);
            for (const UpdatePatches::Binary& binary : binaries) {
                std::string path = binary.GetStringOr(UpdatePatches::Binary::kPath);
                // A stub still proves that the update applies, but there is no file to list for
                // it. An update made up of stubs alone thus ends with applies true and no files
                // added.
                if (skipStubs && binary.GetStringOr(UpdatePatches::Binary::kKind) == "Stub") {
                    m_event.DebugLvl("[LoadApplicableBinFromUpdate]", 10, jobId,
                                     "Ignoring stubbed file [%s] from update [%s] for pkg [%d]",
                                     path.c_str(), updateName.c_str(), static_cast<int>(packageId));
                    if (applies != nullptr) {
                        *applies = true;
                    }
                    continue;
                }
                // Converted only for binaries that are listed; the stub log line above shows the
                // path as stored.
                UnixPath(path);
                if (files != nullptr) {
                    File file;
                    file.SetString(File::kName, path);
                    // An unset checksum stays unset: "not available" is kept apart from "0".
                    std::string checksum;
                    if (binary.GetString(UpdatePatches::Binary::kChecksum, checksum)) {
                        file.SetString(File::kChecksum, checksum);
                    }
                    // Nothing is deduplicated here: a path found in two matching packages is
                    // appended twice.
                    files->push_back(std::move(file));
                }
                m_event.DebugLvl("[LoadApplicableBinFromUpdate]", 10, jobId,
                                 "Applicable Update [%s] : Pkg [%d]: binary [%s]",
                                 updateName.c_str(), static_cast<int>(packageId), path.c_str());
                if (applies != nullptr) {
                    *applies = true;
                }
            }
        }
    }
}

// Runs LoadApplicableBinFromUpdate with stubs skipped on each update of the pack, then adds
// configuration files. For each applying update, files receives its binaries followed by its
// configuration files; the pack's own configuration files come last. Existing content of files is
// kept.
void QDUpdateCache::LoadApplicableBinFromCumulativeUpdatePack(
    int binarySetId, const std::vector<UpdatePatches::PackageDesc>* packages,
    const UpdatePatches::CumulativeUpdatePack* pack, bool* applies,
    std::vector<UpdatePatches::File>* files) {
    if (pack == nullptr) {
        return;
    }
    const long jobId = static_cast<long>(m_jobId);
    // Used for log lines only. It is empty when no packages were given, although every package
    // then matches.
    std::string packageText;
    for (int64_t id : PackageIds(packages)) {
        packageText += " " + std::to_string(id);
    }
    m_event.DebugLvl("[LoadApplicableBinFromCumulativeUpdatePack]", 10, jobId,
                     "Client binary set ID = [%d], client package list = [%s]", binarySetId,
                     packageText.c_str());
    std::vector<UpdatePatches::SingleUpdate> updates;
    pack->GetObjectList(UpdatePatches::CumulativeUpdatePack::kUpdates, updates);
    for (const UpdatePatches::SingleUpdate& update : updates) {
        const std::string name = update.GetStringOr(UpdatePatches::SingleUpdate::kName);
        m_event.DebugLvl("[LoadApplicableBinFromCumulativeUpdatePack]", 2, jobId,
                         "Checking the applicable binaries for update = [%s]", name.c_str());
        // A fresh flag for each update is essential, because the callee does not reset it: a
        // shared one would make every update after the first match look applicable.
        bool updateApplies = false;
        std::vector<File> binaries;
        LoadApplicableBinFromUpdate(binarySetId, packages, &update, &updateApplies, &binaries,
                                    true);
        // The flag decides, not the number of binaries. An update with nothing but stubs passes
        // and still contributes its configuration files.
        if (!updateApplies) {
            m_event.DebugLvl("[LoadApplicableBinFromCumulativeUpdatePack]", 1, jobId,
                             "Update [%s] is not applicable for packages = [%s]", name.c_str(),
                             packageText.c_str());
            continue;
        }
        if (applies != nullptr) {
            *applies = true;
        }
        // The remaining updates are still visited when no list is wanted, since a later one may be
        // the one that raises applies.
        if (files == nullptr) {
            continue;
        }
        files->insert(files->end(), binaries.begin(), binaries.end());
        // The returned vector is a temporary that lives as long as the loop, so its elements can
        // be moved out below. An update without a configuration object yields an empty vector.
        for (File& config :
             ConfigFiles(update.GetObject(UpdatePatches::SingleUpdate::kConfigFiles))) {
            m_event.DebugLvl("[LoadApplicableBinFromCumulativeUpdatePack]", 10, jobId,
                             "Applicable Update [%s], its config file [%s]", name.c_str(),
                             config.GetStringOr(File::kName).c_str());
            files->push_back(std::move(config));
        }
    }
    if (files == nullptr) {
        return;
    }
    // Not tied to the updates' outcome: if none applies, applies is left as the caller set it, yet
    // these files are still appended. A caller should therefore judge applicability by the flag
    // and not by whether files is empty.
    for (File& config :
         ConfigFiles(pack->GetObject(UpdatePatches::CumulativeUpdatePack::kConfigFiles))) {
        m_event.DebugLvl("[LoadApplicableBinFromCumulativeUpdatePack]", 10, jobId,
                         "Update pack config file : [%s] Checksum: [%s]",
                         config.GetStringOr(File::kName).c_str(),
                         config.GetStringOr(File::kChecksum).c_str());
        files->push_back(std::move(config));
    }
}
