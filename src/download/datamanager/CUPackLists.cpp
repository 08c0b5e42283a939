// Maintenance-release (CU) pack lists: the packs of a service pack from the pack list file, and
// the files to download for one pack from its pack file. No database is involved.
#include <set>
#include <string>
#include <vector>

#include "platform/base/PatchStatus.h"
#include "platform/msg/classes/UpdatePatchesDownloadLists.h"
#include "platform/msg/classes/UpdatePatchesInstallMaps.h"
#include "platform/version/SPVersion.h"
#include "src/download/datamanager/CPatchDataManager.h"
#include "src/download/datamanager/DataManagerSupport.h"
#include "src/download/datamanager/RelativeName.h"
#include "src/download/datamanager/loadXMLFromFile.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {
namespace {

using FileSet = std::set<UpdatePatches::BinaryV11, CPatchDataManager::tBinaryV11Less>;

// What one GetCUFilesList collects: the records by path, under the base folder.
class PackFileCollector {
  public:
    PackFileCollector(IPatchEvent& sink, const std::string& baseFolder)
        : m_sink(sink), m_baseFolder(baseFolder) {}

    // Adds base folder + name with the checksum; a name leading out of the base folder is
    // refused (logged, and counted). True when the record was taken.
    bool Add(const std::string& name, const std::string& checksum) {
        std::string why;
        if (!datamanager::IsRelativeBelow(name, why)) {
            m_sink.Debug("GetCUFilesList", "Refusing file [%s] below [%s]: %s", name.c_str(),
                         m_baseFolder.c_str(), why.c_str());
            ++m_refused;
            return false;
        }
        UpdatePatches::BinaryV11 record;
        record.SetString(UpdatePatches::BinaryV11::kPath, m_baseFolder + name);
        record.SetString(UpdatePatches::BinaryV11::kChecksum, checksum);
        m_files.insert(record);
        return true;
    }

    // Every file of a list of File records, logging each with `format` (name, checksum).
    void AddFiles(const std::vector<CNMessageBase>& files, const char* format) {
        for (const CNMessageBase& file : files) {
            const std::string name = file.GetStringOr(UpdatePatches::File::kName);
            const std::string checksum = file.GetStringOr(UpdatePatches::File::kChecksum);
            if (Add(name, checksum))
                m_sink.Debug("GetCUFilesList", format, (m_baseFolder + name).c_str(),
                             checksum.c_str());
        }
    }

    const FileSet& Files() const { return m_files; }
    size_t Refused() const { return m_refused; }

  private:
    IPatchEvent& m_sink;
    const std::string& m_baseFolder;
    FileSet m_files;
    size_t m_refused = 0;
};

// The File list inside a configuration-files part (field 1 of every such class); null when the
// part or its list is missing.
const std::vector<CNMessageBase>* ConfigFileList(const CNMessageBase& owner, int position) {
    const CNMessageBase* part = owner.GetObject(position);
    return part == nullptr ? nullptr
                           : part->GetObjectList(UpdatePatches::UpdateConfigFiles::kFiles);
}

// The binaries of one binary set's packages that `packageIds` asks for (all when empty); true
// when one of its packages was applicable.
bool CollectBinarySet(IPatchEvent& sink, const CNMessageBase& set, const std::set<int>& packageIds,
                      PackFileCollector& collector) {
    static const char* const kFn = "GetCUFilesList";
    using namespace UpdatePatches;
    sink.Debug(kFn, "        Found bianry set Id [%d] and name [%s]",
               static_cast<int>(set.GetIntOr(BinarySet::kId, 0)),
               set.GetStringOr(BinarySet::kName).c_str());
    const auto* packages = set.GetObjectList(BinarySet::kPackages);
    if (packages == nullptr) {
        sink.Debug(kFn, "        UpdPackage section is not set, continuing");
        return false;
    }
    bool applicable = false;
    for (const CNMessageBase& package : *packages) {
        const int id = static_cast<int>(package.GetIntOr(Package::kId, 0));
        sink.Debug(kFn, "            Found package Id [%d]", id);
        if (!packageIds.empty() && packageIds.count(id) == 0) {
            sink.Debug(kFn,
                       "            Package Id [%d] is not applicable for download, skipping it.",
                       id);
            continue;
        }
        applicable = true;
        const auto* binaries = package.GetObjectList(Package::kBinaries);
        if (binaries == nullptr) {
            sink.Debug(kFn, "            UpdBinary section is not set, continuing");
            continue;
        }
        for (const CNMessageBase& binary : *binaries) {
            std::string flag;
            if (!binary.GetString(Binary::kKind, flag)) {
                sink.Debug(kFn, "                InstallFlag is not set, continuing");
                continue;
            }
            const std::string name = binary.GetStringOr(Binary::kPath);
            if (flag == "Stub") {
                sink.Debug(kFn,
                           "                Current binary [%s] has stub flag set, skipping it",
                           name.c_str());
                continue;
            }
            const std::string checksum = binary.GetStringOr(Binary::kChecksum);
            if (collector.Add(name, checksum))
                sink.Debug(kFn,
                           "                Add binary [%s] with checksum [%s] and install flag "
                           "[%s]",
                           name.c_str(), checksum.c_str(), flag.c_str());
        }
    }
    return applicable;
}

// One update of the pack: its binaries, and its configuration files when one of its packages
// was applicable.
void CollectUpdate(IPatchEvent& sink, const CNMessageBase& update, const std::set<int>& packageIds,
                   PackFileCollector& collector) {
    static const char* const kFn = "GetCUFilesList";
    using UpdatePatches::SingleUpdate;
    sink.DebugLvl(kFn, 2, "    Found update [%s]", update.GetStringOr(SingleUpdate::kName).c_str());
    const auto* sets = update.GetObjectList(SingleUpdate::kBinarySets);
    if (sets == nullptr) {
        sink.Debug(kFn, "    UpdBinarySet section is not set int the XML");
        return;
    }
    bool applicable = false;
    for (const CNMessageBase& set : *sets)
        applicable = CollectBinarySet(sink, set, packageIds, collector) || applicable;
    if (!applicable)
        return;
    const auto* files = ConfigFileList(update, SingleUpdate::kConfigFiles);
    if (files == nullptr) {
        sink.Debug(kFn, "    UpdConfigs section or UPConfigFile section is not set, skipping it");
        return;
    }
    collector.AddFiles(*files, "    Add config file [%s] with checksum [%s]");
}

}  // namespace

uint32_t CPatchDataManager::GetAllCUPacksList(const std::string& cuPackListFile,
                                              const FullVersion& version, tUpdatePackSet* packs,
                                              std::string* fileText) {
    static const char* const kFn = "GetAllCUPacksList";
    std::string text;
    const uint32_t read = CPatchInstallCommon::ReadWholeFile(cuPackListFile, text);
    if (read != PATCH_STATUS_OK) {
        m_sink.Debug(kFn, "Failed to open file [%s] with error [%d]", cuPackListFile.c_str(),
                     static_cast<int>(read));
        return read;
    }
    UpdatePatches::AvailableCumulativeUpdatePacks list;
    if (list.unserialize(text) != 0) {
        m_sink.Debug(kFn, "Failed to unserialize maintenance release configuration XML.");
        return PATCH_STATUS_FAILED;
    }
    if (fileText != nullptr)
        *fileText = text;
    const auto* entries =
        list.GetObjectList(UpdatePatches::AvailableCumulativeUpdatePacks::kAvailableCUs);
    if (entries == nullptr) {
        m_sink.Debug(kFn, "There is no AvailableCUs set in the AvailableCumulativeUpdatePacks");
        m_cuPackConfig.Clear();
        return PATCH_STATUS_OK;
    }
    const std::string wanted = version.formatted_str(FullVersion::eFormatFolderName);
    for (const CNMessageBase& entry : *entries) {
        const CNMessageBase* sp = entry.GetObject(UpdatePatches::AvailableCUEntry::kSPVersion);
        if (sp == nullptr) {
            m_sink.Debug(kFn, "SPVersion is not set for current CUs, skipping it");
            continue;
        }
        const FullVersion current{_SPVersion(UpdatePatches::SPVersion(*sp))};
        if (current.Compare(version, FullVersion::eCompareSPTransaction) != 0) {
            m_sink.Debug(
                kFn, "Current Version [%s] did not match required Version [%s], continuing",
                current.formatted_str(FullVersion::eFormatFolderName).c_str(), wanted.c_str());
            continue;
        }
        m_sink.DebugLvl(kFn, 8, "Current Version matches required Version [%s]", wanted.c_str());
        const auto* found = entry.GetObjectList(UpdatePatches::AvailableCUEntry::kUpdatePacks);
        if (found == nullptr) {
            m_sink.Debug(kFn, "No CU entries found, continuing");
            continue;
        }
        for (const CNMessageBase& item : *found) {
            if (!item.isSet(UpdatePatches::UpdatePack::kPackNumber)) {
                m_sink.Debug(kFn, "CU Number is not set in XML [%s], continuing", text.c_str());
                continue;
            }
            const UpdatePatches::UpdatePack pack(item);
            m_sink.DebugLvl(kFn, 8, "Found maintenance release [%d] for Version [%s]",
                            tUpdatePackLess::Number(pack), wanted.c_str());
            m_cuPackConfig.packs.push_back(pack);
            if (packs != nullptr)
                packs->insert(pack);
        }
    }
    m_sink.DebugLvl(kFn, 2, "Successfully filled maintenance release map");
    return PATCH_STATUS_OK;
}

uint32_t CPatchDataManager::GetCUFilesList(const std::string& cuPackFile,
                                           const std::string& baseFolder, int cuNumber,
                                           std::vector<UpdatePatches::BinaryV11>& files,
                                           std::set<int> packageIds) {
    static const char* const kFn = "GetCUFilesList";
    if (m_cuPackConfig.packs.empty()) {
        m_sink.Debug(kFn, "No CUs exist in configuration file.");
        return PATCH_STATUS_OK;
    }
    UpdatePatches::CumulativeUpdatePack pack;
    if (!loadXMLFromFile(cuPackFile, pack, m_sink)) {
        m_sink.Debug(kFn, "Failed to load XML file [%s]", cuPackFile.c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    const auto* updates = pack.GetObjectList(UpdatePatches::CumulativeUpdatePack::kUpdates);
    if (updates == nullptr) {
        m_sink.Debug(kFn, "UPUpdate section is not set, skipping it");
        return PATCH_STATUS_OK;
    }
    bool known = false;
    for (const UpdatePatches::UpdatePack& kept : m_cuPackConfig.packs) {
        const int number = tUpdatePackLess::Number(kept);
        if (number == cuNumber) {
            known = true;
            break;
        }
        m_sink.DebugLvl(kFn, 8, "CU number [%d] does not match the input one [%d], skipping it",
                        number, cuNumber);
    }
    if (!known)
        return static_cast<uint32_t>(datamanager::kCUQueryJobError);

    m_sink.DebugLvl(kFn, 8, "Found CU Num [%d]", cuNumber);
    PackFileCollector collector(m_sink, baseFolder);
    for (const CNMessageBase& update : *updates)
        CollectUpdate(m_sink, update, packageIds, collector);
    const auto* packFiles = ConfigFileList(pack, UpdatePatches::CumulativeUpdatePack::kConfigFiles);
    if (packFiles == nullptr)
        m_sink.Debug(kFn, "UPConfigs or UPConfigsFile section is not set, skipping it");
    else
        collector.AddFiles(*packFiles, "Add UP config file [%s] with checksum [%s]");
    // A pack whose file names one place outside its folder cannot be fetched whole: none of its
    // files is handed out, so that no caller takes the rest for the complete pack.
    if (collector.Refused() != 0) {
        m_sink.Debug(kFn, "Maintenance release [%d] of [%s] lists [%zu] files outside its folder",
                     cuNumber, cuPackFile.c_str(), collector.Refused());
        return PATCH_STATUS_FILE_ERROR;
    }
    files.insert(files.end(), collector.Files().begin(), collector.Files().end());
    return PATCH_STATUS_OK;
}

}  // namespace nPatchDownload
