/*
 * Reads and writes the content configuration of a remote cache as XML through two stored
 * procedures, and merges or searches such configurations in memory. getPatchUAContent decodes the
 * stored text and completes its entries with binary sets; setPatchUAContent encodes a list and
 * hands it over. The other functions work only on lists that the caller supplies: they match
 * entries by the key in SameEntry, and the merging ones join id lists with AppendMissing. Package
 * ids are comma-separated text inside a configuration entry but integer lists inside the
 * per-release file lists.
 */
#include "src/db/lookups/RemoteCacheContent.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/msg/XMLEncoder.h"
#include "platform/msg/XMLSerializationSupport.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/clients/QDClient.h"
#include "src/db/lookups/CatalogueLookups.h"
#include "src/db/procedures/agents/GetPatchUAContentConfig.h"
#include "src/db/procedures/agents/SetPatchUAContentConfig.h"
#include "src/shared/text/StringHelpers.h"

namespace {

using EVGui::PatchUAContentConfig;
using EVGui::PatchUAContentConfigs;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;

// The request code of GetPatchUAContentConfig that reads one remote cache's entries.
constexpr int kContentOfCache = 2;

// Package kinds of an entry.
constexpr int64_t kNoPackages = 0;
constexpr int64_t kAllPackages = 1;
constexpr int64_t kSelectedPackages = 2;
// The numbers are not ranks: 1 outranks 3, and 3 outranks 2. Compare kinds through MergedKind, not
// by size.
constexpr int64_t kUpgradePackages = 3;

// A field that is not set reads as 0, so a missing operating system counts the same as system 0,
// and a missing package kind as no packages.
int64_t IntField(const CNMessageBase& m, int position) {
    return m.GetIntOr(position, 0);
}

// The three ids form the key of an entry. Kind, package lists and binary sets are left out because
// they are what a merge changes.
bool SameEntry(const CNMessageBase& a, const CNMessageBase& b) {
    return IntField(a, PatchUAContentConfig::kUAClientId) ==
               IntField(b, PatchUAContentConfig::kUAClientId) &&
           IntField(a, PatchUAContentConfig::kRelId) == IntField(b, PatchUAContentConfig::kRelId) &&
           IntField(a, PatchUAContentConfig::kOsId) == IntField(b, PatchUAContentConfig::kOsId);
}

// The position selects which package text is read: the configured list or the synced one. An empty
// text gives an empty list without being parsed.
std::vector<unsigned int> PackageIds(const CNMessageBase& entry, int position) {
    std::vector<unsigned int> ids;
    const std::string text = entry.GetStringOr(position);
    if (!text.empty())
        StringToVector(text, ids, ",");
    return ids;
}

// Each id followed by `separator`.
std::string VectorToString(const std::vector<unsigned int>& ids, const char* separator) {
    // Ids 5 and 7 with "," become "5,7,", and an empty list stays an empty text. StringToVector
    // skips the empty item after the last comma when the text is read back.
    std::string text;
    for (unsigned int id : ids) text += std::to_string(static_cast<int>(id)) + separator;
    return text;
}

// Keeps the order of `into` and adds new values at its end. Values repeated in `from` go in once,
// because the search also sees those just added: {1} with {2, 2} gives {1, 2}.
template <class T>
void AppendMissing(std::vector<T>& into, const std::vector<T>& from) {
    for (const T& v : from) {
        if (std::find(into.begin(), into.end(), v) == into.end())
            into.push_back(v);
    }
}

// Only `text` is folded to lower case, so `lowerWord` must already be lower case or nothing
// matches. The lambda takes unsigned char because tolower is undefined for negative values other
// than EOF.
bool EqualsIgnoringCase(const std::string& text, const char* lowerWord) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == lowerWord;
}

// The package kind a found entry takes when an entry of `incoming` kind is merged into it.
int64_t MergedKind(int64_t own, int64_t incoming) {
    // The result never ranks below either kind: own 2 with incoming 3 gives 3, own 3 with incoming
    // 2 stays 3, and 1 wins over the rest.
    if (own == kNoPackages)
        return incoming;
    if (own == kSelectedPackages && incoming != kNoPackages)
        return incoming;
    if (own == kUpgradePackages && incoming == kAllPackages)
        return incoming;
    return own;
}

// Package ids are widened to 64 bits, the same element type findAndInsertInFileForRelList uses
// when it reads this list back to merge into it.
FilesForOS NewFilesForOS(int64_t osId, const std::vector<unsigned int>& packages,
                         const std::vector<int>& binarySets) {
    FilesForOS os;
    os.SetInt(FilesForOS::kOsId, osId);
    std::vector<std::int64_t> ids(packages.begin(), packages.end());
    os.SetIntList(FilesForOS::kPackageIds, ids);
    os.SetIntList(FilesForOS::kBinarySetIds, binarySets);
    return os;
}

// Gives every entry whose operating system is not 0 the binary sets of that system.
void FillBinarySets(PatchUAContentConfigs& configs) {
    std::vector<CNMessageBase>* entries =
        configs.MutableObjectList(PatchUAContentConfigs::kConfigs);
    if (entries == nullptr)
        return;
    for (CNMessageBase& entry : *entries) {
        const int64_t osId = IntField(entry, PatchUAContentConfig::kOsId);
        // Such an entry keeps the binary sets that came with the decoded XML.
        if (osId == 0)
            continue;
        // Declared inside the loop so that the sets of one entry's system cannot carry over to the
        // next entry.
        std::vector<int> binarySets;
        getBsidForOsIdLst({static_cast<int>(osId)}, binarySets);
        std::sort(binarySets.begin(), binarySets.end());
        entry.SetIntList(PatchUAContentConfig::kBinarySetIds, binarySets);
    }
}

}  // namespace

bool getPatchUAContent(int clientId, PatchUAContentConfigs& configs) {
    static const char* const kFn = "[GetPatchUAContent]";
    EvDebug log;
    std::string clientName;
    // The name serves only the log line below, so a failed lookup does not stop the read.
    if (QDClient(clientId).getName(clientName) != 0)
        log.Debug(kFn, "Unable to get clientName for clientId [%d]", clientId);

    GetPatchUAContentConfig statement(nullptr);
    statement.setValues(kContentOfCache, clientId, 0, 0);
    log.DebugLvl(kFn, 1,
                 "Getting the configured remote cache content info for the syncup from "
                 "PatchUAContentConfig table for client [%s] with clientId[%d]",
                 clientName.c_str(), clientId);
    std::string xml;
    int counter = 0;
    int rc;
    // Reads until the status is no longer success. Each row replaces the text of the one before,
    // so the last row counts, and a null column is taken as empty text.
    while ((rc = getNextRow(&statement, &counter, -1, 0)) == platform::db::DB_SUCCESS) {
        const char* text = statement.getDataPtr()->outputXML;
        xml = text != nullptr ? text : "";
    }
    // A failed read must not look like an empty configuration: the caller would then store the
    // default configuration over the one the database holds.
    if (rc != platform::db::DB_NODATA) {
        log.DebugLvl(kFn, 1, "Failed to read the configured content of client [%d]. Error:[%s]",
                     clientId, statement.getErrorStr(rc).c_str());
        return false;
    }
    log.DebugLvl(kFn, 10, "XML output received from GetPatchUAContentConfig sp %s", xml.c_str());
    if (xml.empty()) {
        log.DebugLvl(kFn, 1, "No content configuration was returned for client [%d].", clientId);
        return false;
    }
    if (XMLDecoder::unSerialize(xml, configs) != 0) {
        log.DebugLvl(kFn, 1, "Failed to unserialize UAContent xml string.");
        return false;
    }
    // Must follow the decoding, since it looks up the sets by the operating system ids found in
    // the decoded entries.
    FillBinarySets(configs);
    return true;
}

bool setPatchUAContent(const PatchUAContentConfigs& configs, int operation) {
    static const char* const kFn = "[setPatchUAContent]";
    EvDebug log;
    // Stays 1 when the setting cannot be read; only a setting that was read and holds 0 turns it
    // off.
    int optimal = 1;
    uint32_t configured = 0;
    if (QDPlatformInfo::getNumber(platform::settings::kUpdateFlagsSection,
                                  platform::settings::kPerformOptimalSyncupValue,
                                  &configured) == 1 &&
        configured == 0) {
        optimal = 0;
    }
    std::string xml;
    // The XML support is initialised first, and the short-circuit keeps serialize from running if
    // that fails.
    if (XMLSerializationSupport::initialize() != 0 || XMLEncoder::serialize(configs, xml, 0) != 0) {
        log.DebugLvl(kFn, 1, "Failed to serialize the PatchUAContentConfigs message");
        return false;
    }
    log.DebugLvl(kFn, 1, "XML request sent to SetPatchUAContentConfig is: [%s]", xml.c_str());
    SetPatchUAContentConfig statement(nullptr);
    statement.setValues(operation, xml.c_str(), optimal);
    int counter = 0;
    const int rc = getNextRow(&statement, &counter, -1, 0);
    // The procedure has to return a row, so even an end-of-data status counts as a failure here.
    if (rc != platform::db::DB_SUCCESS) {
        log.DebugLvl(kFn, 1,
                     "Unable to set UA Content info in PatchUAContentConfig table. Error:[%s]",
                     statement.getErrorStr(rc).c_str());
        return false;
    }
    return true;
}

bool findAndInsertInUAContentConfigLst(PatchUAContentConfigs* list,
                                       const PatchUAContentConfig& entry) {
    // The merge works on a copy of the stored entries, which SetObjectList puts back at the end.
    // Without that last step the list would keep its old content.
    std::vector<CNMessageBase> entries;
    if (const auto* stored = list->GetObjectList(PatchUAContentConfigs::kConfigs))
        entries = *stored;
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const CNMessageBase& e) { return SameEntry(e, entry); });
    if (found == entries.end()) {
        entries.push_back(entry);
    } else {
        const int64_t kind = IntField(*found, PatchUAContentConfig::kSyncPackages);
        // An entry that syncs everything keeps its kind and its package text, as a list of ids
        // could add nothing to it.
        if (kind != kAllPackages) {
            found->SetInt(PatchUAContentConfig::kSyncPackages,
                          MergedKind(kind, IntField(entry, PatchUAContentConfig::kSyncPackages)));
            // Example: kind 2 with "5,7," merged with kind 3 and "7,9" becomes kind 3 with
            // "5,7,9,".
            std::vector<unsigned int> ids = PackageIds(*found, PatchUAContentConfig::kPkgList);
            AppendMissing(ids, PackageIds(entry, PatchUAContentConfig::kPkgList));
            found->SetString(PatchUAContentConfig::kPkgList, VectorToString(ids, ","));
        }
        // Outside the kind test on purpose of coverage: an entry of kind 1 also gains the binary
        // sets it lacks.
        std::vector<int> own;
        std::vector<int> incoming;
        found->GetIntList(PatchUAContentConfig::kBinarySetIds, own);
        entry.GetIntList(PatchUAContentConfig::kBinarySetIds, incoming);
        AppendMissing(own, incoming);
        found->SetIntList(PatchUAContentConfig::kBinarySetIds, own);
    }
    list->SetObjectList(PatchUAContentConfigs::kConfigs, entries);
    return true;
}

bool findAndInsertInFileForRelList(const PatchUAContentConfig& entry,
                                   std::vector<FilesForRel>* fileLists) {
    const int64_t relId = IntField(entry, PatchUAContentConfig::kRelId);
    const int64_t osId = IntField(entry, PatchUAContentConfig::kOsId);
    const std::vector<unsigned int> packages = PackageIds(entry, PatchUAContentConfig::kPkgList);
    std::vector<int> binarySets;
    entry.GetIntList(PatchUAContentConfig::kBinarySetIds, binarySets);

    // A file list without a release id matches nothing here, whereas IntField would have read the
    // missing id as 0.
    auto rel = std::find_if(fileLists->begin(), fileLists->end(), [&](const FilesForRel& r) {
        std::int64_t id = 0;
        return r.GetInt(FilesForRel::kRelId, id) && static_cast<int32_t>(id) == relId;
    });
    // A new release starts with one operating system, whose package list is taken from the entry
    // as it is, even when empty.
    if (rel == fileLists->end()) {
        FilesForRel added;
        added.SetInt(FilesForRel::kRelId, relId);
        added.AppendObject(FilesForRel::kFilesForOS, NewFilesForOS(osId, packages, binarySets));
        fileLists->push_back(added);
        return true;
    }
    // The list is edited in place, so changes made through `oses` and `os` go straight into the
    // caller's file lists.
    std::vector<CNMessageBase>* oses = rel->MutableObjectList(FilesForRel::kFilesForOS);
    auto os = std::find_if(oses->begin(), oses->end(), [&](const CNMessageBase& o) {
        return IntField(o, FilesForOS::kOsId) == osId;
    });
    if (os == oses->end()) {
        oses->push_back(NewFilesForOS(osId, packages, binarySets));
        return true;
    }
    std::vector<std::int64_t> ids;
    // `ids` starts empty and is loaded with the existing packages only if the entry names packages
    // or is not of kind 1. With packages {5, 7} stored, kind 2 and "9" gives {5, 7, 9}, while kind
    // 1 with an empty text stores an empty list.
    if (IntField(entry, PatchUAContentConfig::kSyncPackages) != kAllPackages ||
        !entry.GetStringOr(PatchUAContentConfig::kPkgList).empty()) {
        os->GetIntList(FilesForOS::kPackageIds, ids);
        AppendMissing(ids, std::vector<std::int64_t>(packages.begin(), packages.end()));
    }
    os->SetIntList(FilesForOS::kPackageIds, ids);
    std::vector<int> osBinarySets;
    os->GetIntList(FilesForOS::kBinarySetIds, osBinarySets);
    AppendMissing(osBinarySets, binarySets);
    os->SetIntList(FilesForOS::kBinarySetIds, osBinarySets);
    return true;
}

bool findInUAContentConfigLst(const PatchUAContentConfigs& list,
                              const PatchUAContentConfig& requested, bool& configured,
                              bool& allPackages) {
    const std::vector<CNMessageBase>* entries = list.GetObjectList(PatchUAContentConfigs::kConfigs);
    const CNMessageBase* found = nullptr;
    // Stops at the first match; a configuration without an entry list runs no iteration and ends
    // as not found.
    for (std::size_t i = 0; entries != nullptr && i < entries->size() && found == nullptr; ++i) {
        if (SameEntry((*entries)[i], requested))
            found = &(*entries)[i];
    }
    // Here both flags are cleared outright. A found entry of kind 0 passes both branches below and
    // leaves them untouched.
    if (found == nullptr) {
        configured = false;
        allPackages = false;
        return true;
    }
    const int64_t kind = IntField(*found, PatchUAContentConfig::kSyncPackages);
    const std::string synced = found->GetStringOr(PatchUAContentConfig::kSyncedPkgList);
    if (kind == kAllPackages) {
        configured = true;
        // Kind 1 says what should be synced; the synced text must read "all" before the packages
        // count as present. Otherwise `allPackages` keeps the caller's value.
        if (EqualsIgnoringCase(synced, "all"))
            allPackages = true;
    } else if (kind == kSelectedPackages || kind == kUpgradePackages) {
        if (!synced.empty())
            configured = true;
        // Assumed true until a requested id is missing, so a request without package ids leaves it
        // true. With "5,7," synced, a request for "5,9" stops at 9 and clears it.
        allPackages = true;
        const std::vector<unsigned int> have =
            PackageIds(*found, PatchUAContentConfig::kSyncedPkgList);
        for (unsigned int id : PackageIds(requested, PatchUAContentConfig::kPkgList)) {
            if (std::find(have.begin(), have.end(), id) == have.end()) {
                EvDebug log;
                log.Debug("[findInUAContentConfigLst]",
                          "Package with id %d is not configured for the remote cache",
                          static_cast<int>(id));
                allPackages = false;
                break;
            }
        }
    }
    return true;
}

// Never clears `enabled`, so the caller must set it to false beforehand to get a meaningful
// answer.
bool isPackageSyncupEnabled(const PatchUAContentConfigs& list, bool& enabled) {
    if (const auto* entries = list.GetObjectList(PatchUAContentConfigs::kConfigs)) {
        for (const CNMessageBase& e : *entries) {
            if (IntField(e, PatchUAContentConfig::kSyncPackages) != kNoPackages) {
                enabled = true;
                break;
            }
        }
    }
    return true;
}
