/*
 * Reads an old cache tree from disk and stores what it finds as the central server's cache rows.
 * Nested directory walks descend from QDUpdates through release and operating system folders to
 * ServicePacks, and from there across to the sibling Updates folder. The callbacks share one
 * tOldReleaseContent: findReleases sets the current release, findOSes appends a record copied from
 * it, and findSP and findAddUpdates fill in the last record. Nothing reaches the database until
 * the walk is over; then populateDBInfoForOldReleaseCache writes one statement for each record
 * that has a service pack name.
 */
#include "src/bookkeeping/cachecontent/OldReleaseCacheWalk.h"

#include <climits>

#include "platform/base/ClientIds.h"
#include "platform/base/PatchStatus.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/fs/CZuDirectory.h"
#include "src/db/procedures/agents/SetPatchMultiCacheInfo.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace {

using platform::base::kCentralServerClientId;
constexpr int kWriteHotfixRows = 3;
constexpr long kInvalidParameter = nPatchDownload::PATCH_STATUS_INVALID_INPUT;

// The texts of the tree.
constexpr const char* kRootFolder = "QDUpdates";
constexpr const char* kServicePacksFolder = "ServicePacks";
constexpr const char* kUpdatesFolder = "Updates";

// The fixed patterns of release and service-pack folder names, compiled once: compiling a
// pattern costs far more than matching a name with it.
const std::regex& ReleaseFolderExpression() {
    // Accepts "11.0.0" but not "011.0.0" or "11.0.1": no leading zero, and the last two parts must
    // be 0.
    static const std::regex expression(R"(^([1-9])[0-9]*\.0\.0$)", std::regex::ECMAScript);
    return expression;
}

const std::regex& ServicePackFolderExpression() {
    // Accepts "SP1", "SP10" and "SP12a"; refuses "SP", "SP0" and "SP1ab". At most one lower-case
    // letter may follow the number.
    static const std::regex expression("^SP[1-9]+[0-9]*[a-z]?$", std::regex::ECMAScript);
    return expression;
}

// A character a "." of the update folder pattern stands for: any but a line end.
bool AnyCharacter(char c) {
    return c != '\n' && c != '\r';
}

// The update folder names of a release: "<prefix>_<release>?0?0B<build>..." where the prefix is
// not empty, each "?" is any character, the build begins with a digit 1 to 9 and at least one
// character follows that digit; no character of the name up to the last one matched is a line
// end. Matched by hand: this test runs once per update folder of the cache, and a general
// expression engine costs some thousand times more per name.
bool MatchesUpdateFolder(int releaseNumber, const std::string& entry) {
    // For release 11 and "Win_11.0.0B80" the underscore is at i = 3, so p = 6 and the name needs
    // 13 characters, which it has. From p on it reads ".0.0B80", which fits. "Win_11.0.0B8" has
    // only 12 and is refused, because a character must follow the first build digit.
    const std::string release = std::to_string(releaseNumber);
    // Starting at 1 enforces the non-empty prefix. The loop condition tests the character before
    // i, so the scan ends once a line end would fall into the prefix. A failed underscore does not
    // end it: a later one may still match.
    for (size_t i = 1; i < entry.size() && AnyCharacter(entry[i - 1]); ++i) {
        if (entry[i] != '_')
            continue;
        const size_t p = i + 1 + release.size();
        // i + 1 is at most entry.size(), so compare does not throw. The length test must come
        // before the next condition, which reads up to entry[p + 6].
        if (entry.compare(i + 1, release.size(), release) != 0 || entry.size() < p + 7)
            continue;
        if (AnyCharacter(entry[p]) && entry[p + 1] == '0' && AnyCharacter(entry[p + 2]) &&
            entry[p + 3] == '0' && entry[p + 4] == 'B' && entry[p + 5] >= '1' &&
            entry[p + 5] <= '9' && AnyCharacter(entry[p + 6]))
            return true;
    }
    return false;
}

// The regular-expression form of a literal name.
std::string Escaped(const std::string& name) {
    // Puts a backslash before each character with a meaning in an expression, so "a.b" becomes
    // "a\.b" and its dot matches only a dot.
    static const std::string kSpecial = R"(\^$.|?*+()[]{}/)";
    std::string out;
    for (const char c : name) {
        if (kSpecial.find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// The decimal number at the start of `text`, up to its first "."; false when there is none or
// it does not fit an int.
bool ReleaseNumberOf(const std::string& text, int& number) {
    const std::string::size_type dot = text.find('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    long long value = 0;
    for (std::string::size_type i = 0; i < dot; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        // The limit is checked after each digit, so value is at most INT_MAX before the next
        // multiplication and the long long cannot overflow, however long the text is.
        // "2147483647.0.0" is accepted and "2147483648.0.0" refused.
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX)
            return false;
    }
    number = static_cast<int>(value);
    return true;
}

}  // namespace

std::string buildAllOSPattern() {
    // The group keeps both anchors valid for every alternative: names A and B give "^(A|B)$".
    // Without it, "^A|B$" would also accept names that merely start with A or end with B.
    std::string pattern = "^(";
    for (int i = 0; i < kOSTypeCount; ++i) {
        if (i != 0)
            pattern += '|';
        pattern += Escaped(OSTypesInfo[i].name);
    }
    return pattern + ")$";
}

int getOSIdFromString(const std::string& name) {
    // The position in OSTypesInfo is the operating system id itself, so the table's order matters
    // to the rows written later. The comparison is exact and case-sensitive.
    for (int i = 0; i < kOSTypeCount; ++i) {
        if (OSTypesInfo[i].name == name)
            return i;
    }
    return -1;
}

// Common entry test of the four walk callbacks. False means the callback must return `status` at
// once: an error for a null argument, but the caller's untouched default for a plain file or a
// missing record, which are merely skipped. On true, fullPath, log and content are set.
bool checkAndConvert(const char* parent, const char* name, bool isFolder, void* context,
                     std::string& fullPath, EvDebug*& log, tOldReleaseContent*& content,
                     CZuError& status, bool needsRecords) {
    if (parent == nullptr || name == nullptr || context == nullptr) {
        // The shared logger lives inside the context, which may be the very argument that is null,
        // so this path logs through an object of its own.
        EvDebug ownLog;
        ownLog.Debug("checkAndConvert", "At lease one input param [%s], [%s] or content is empty.",
                     parent != nullptr ? parent : "NULL", name != nullptr ? name : "NULL");
        status = CZuError(kInvalidParameter, "Invalid input param detected.",
                          std::string(__FILE__) + ":" + std::to_string(__LINE__));
        return false;
    }
    content = static_cast<tOldReleaseContent*>(context);
    log = &content->logger;
    fullPath = std::string(parent) + "/" + name;
    if (!isFolder) {
        log->DebugLvl("checkAndConvert", 8, "Skipping regular file [%s]", fullPath.c_str());
        return false;
    }
    // findSP and findAddUpdates ask for this test because they call records.back(), which is
    // undefined on an empty container.
    if (needsRecords && content->records.empty()) {
        log->Debug("checkAndConvert", "Input param is empty, skipping folder [%s]",
                   fullPath.c_str());
        return false;
    }
    return true;
}

CZuError findReleases(const char* parent, const char* name, bool isFolder, void* context) {
    static const char* const kFunction = "findReleases";
    std::string fullPath;
    EvDebug* log = nullptr;
    tOldReleaseContent* content = nullptr;
    CZuError status;
    if (!checkAndConvert(parent, name, isFolder, context, fullPath, log, content, status, false))
        return status;
    const std::string entry = name;
    if (!std::regex_search(entry, ReleaseFolderExpression())) {
        log->DebugLvl(kFunction, 8, "Skipping non-OS folder [%s]", fullPath.c_str());
        return CZuError();
    }
    int releaseNumber = 0;
    // The folder expression sets no limit on the digits, so a name such as "99999999999.0.0"
    // passes it and is dropped here for not fitting an int.
    if (!ReleaseNumberOf(entry, releaseNumber)) {
        log->Debug(kFunction, "Cannot find valid release number in folder [%s], skipping it",
                   fullPath.c_str());
        return CZuError();
    }
    log->DebugLvl(kFunction, 8, "Found release number [%u] in folder [%s]",
                  static_cast<unsigned>(releaseNumber), fullPath.c_str());
    tOldReleaseCacheContent release;
    release.releaseNumber = releaseNumber;
    release.releaseId =
        nPatchDownload::CPatchInstallCommon::ConvertReleaseNumToSimReleaseId(releaseNumber);
    log->DebugLvl(kFunction, 8,
                  "Found release number [%d] at [%s], walking through it to find all OSes",
                  releaseNumber, fullPath.c_str());
    // Must be set before the walk starts, since findOSes copies it into each record it appends.
    // Replacing it whole keeps values of the previous release out of the new one.
    content->currentRelease = release;
    CZuDirectory::Walk(fullPath.c_str(), content, 0, true, findOSes);
    return CZuError();
}

CZuError findOSes(const char* parent, const char* name, bool isFolder, void* context) {
    static const char* const kFunction = "findOSes";
    std::string fullPath;
    EvDebug* log = nullptr;
    tOldReleaseContent* content = nullptr;
    CZuError status;
    if (!checkAndConvert(parent, name, isFolder, context, fullPath, log, content, status, false))
        return status;
    // Built at the first folder that gets this far and kept in the context, so the expression is
    // compiled once for the whole walk instead of once per folder.
    if (content->osPattern.empty()) {
        content->osPattern = buildAllOSPattern();
        try {
            content->osExpression = std::regex(content->osPattern, std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            // This pattern matches only an empty text, so no folder name fits and every operating
            // system folder is skipped. The exception does not leave the callback, and since
            // osPattern is already filled, the compilation is not tried again.
            content->osExpression = std::regex("$^");
        }
    }
    const std::string entry = name;
    if (!std::regex_search(entry, content->osExpression)) {
        log->DebugLvl(kFunction, 8, "Skipping non-OS folder [%s]", fullPath.c_str());
        return CZuError();
    }
    const int osId = getOSIdFromString(entry);
    if (osId == -1) {
        log->Debug(kFunction, "Unknown OS Name [%s] found in folder [%s], skipping it",
                   entry.c_str(), parent);
        return CZuError();
    }
    tOldReleaseCacheContent record = content->currentRelease;
    record.osId = osId;
    content->currentPath = fullPath;
    // The record and currentPath must be in place before the walk below, because findSP reads
    // both. The record stays even if no service pack turns up; its empty spName makes the final
    // loop pass over it.
    content->records.push_back(record);
    log->DebugLvl(kFunction, 8, "Found OS Id [%d] at [%s], walking through it to find SP", osId,
                  fullPath.c_str());
    const std::string servicePacks = fullPath + "/" + kServicePacksFolder;
    CZuDirectory::Walk(servicePacks.c_str(), content, 0, true, findSP);
    return CZuError();
}

CZuError findSP(const char* parent, const char* name, bool isFolder, void* context) {
    static const char* const kFunction = "findSP";
    std::string fullPath;
    EvDebug* log = nullptr;
    tOldReleaseContent* content = nullptr;
    CZuError status;
    if (!checkAndConvert(parent, name, isFolder, context, fullPath, log, content, status, true))
        return status;
    // The reference stays valid through the nested walk, because findAddUpdates changes this
    // record but appends none.
    tOldReleaseCacheContent& record = content->records.back();
    // Only the first matching folder counts, in the order the walk delivers them; a second one,
    // even with a higher number, is ignored.
    if (record.spFound) {
        log->DebugLvl(kFunction, 8, "SP folder already found, skipping [%s]", fullPath.c_str());
        return CZuError();
    }
    const std::string entry = name;
    if (!std::regex_search(entry, ServicePackFolderExpression())) {
        log->DebugLvl(kFunction, 8, "Skipping non-SP folder [%s]", fullPath.c_str());
        return CZuError();
    }
    // Drops the leading "SP": "SP12a" is stored as "12a".
    record.spName = entry.substr(2);
    log->DebugLvl(kFunction, 8, "Found SP Number [%s] at [%s]", record.spName.c_str(),
                  fullPath.c_str());
    // Updates lies beside ServicePacks, so its path is built from the operating system folder in
    // currentPath. Starting its walk here means updates are gathered only where a service pack was
    // found, and once per record.
    record.spFound = true;
    const std::string updates = content->currentPath + "/" + kUpdatesFolder;
    log->DebugLvl(kFunction, 8,
                  "Found SP [%s] at [%s], adding it to the list. Walking through [%s] to find all "
                  "updates",
                  entry.c_str(), fullPath.c_str(), updates.c_str());
    CZuDirectory::Walk(updates.c_str(), content, 0, true, findAddUpdates);
    return CZuError();
}

CZuError findAddUpdates(const char* parent, const char* name, bool isFolder, void* context) {
    static const char* const kFunction = "findAddUpdates";
    std::string fullPath;
    EvDebug* log = nullptr;
    tOldReleaseContent* content = nullptr;
    CZuError status;
    if (!checkAndConvert(parent, name, isFolder, context, fullPath, log, content, status, true))
        return status;
    tOldReleaseCacheContent& record = content->records.back();
    const std::string entry = name;
    if (!MatchesUpdateFolder(record.releaseNumber, entry)) {
        log->DebugLvl(kFunction, 8, "Skipping non-update folder [%s]", fullPath.c_str());
        return CZuError();
    }
    // The number is everything after the last underscore: "Win_11.0.0B80" gives "11.0.0B80". If
    // more underscores follow the matched part, as in "Win_11.0.0B80_7", only "7" is kept.
    const std::string::size_type underscore = entry.rfind('_');
    if (underscore == std::string::npos) {
        log->Debug(kFunction, "Cannot find update number from [%s], skipping it", fullPath.c_str());
        return CZuError();
    }
    const std::string number = entry.substr(underscore + 1);
    record.additionalUpdates.insert(number);
    log->DebugLvl(kFunction, 8, "Found Additional Update [%s] for OS Id [%d] at [%s]",
                  number.c_str(), record.osId, fullPath.c_str());
    return CZuError();
}

// True with `found` false means there was nothing to store: the root folder is missing or no
// record had a service pack. On a database failure the function returns false at once, yet `found`
// may already be true from an earlier record, whose row was written.
bool populateDBInfoForOldReleaseCache(const std::string& cacheFolder, EvDebug& log, bool& found) {
    static const char* const kFunction = "populateDBInfoForOldReleaseCache";
    tOldReleaseContent content(log);
    // Called before the walk, whose operating system matching reads the OSTypesInfo table.
    SetOSTypesInfo();
    found = false;
    const std::string root = cacheFolder + "/" + kRootFolder;
    if (!nPatchDownload::CPatchInstallCommon::IsFolderExisted(root)) {
        log.Debug(kFunction, "Old release updates folder [%s] does not exist.", root.c_str());
        return true;
    }
    CZuDirectory::Walk(root.c_str(), &content, 0, true, findReleases);

    for (const tOldReleaseCacheContent& record : content.records) {
        // Such a record comes from an operating system folder without a matching service pack
        // folder. Its updates were never walked, so there is nothing to write for it.
        if (record.spName.empty()) {
            log.Debug(kFunction, "Empty SP name found for Release [%d], OS Id [%d], skipping it",
                      record.releaseNumber, record.osId);
            continue;
        }
        std::string updates;
        for (const std::string& number : record.additionalUpdates) {
            if (!updates.empty())
                updates += ',';
            updates += number;
        }
        log.Debug(kFunction,
                  "Found cache contents for Release [%d], OS Id [%d], Feature Release [%s], "
                  "Additional Updates [%s]",
                  record.releaseNumber, record.osId, record.spName.c_str(), updates.c_str());
        SetPatchMultiCacheInfo statement(nullptr);
        // Folder names carry no transaction, revision or version name, so those go in as 0, 0 and
        // an empty text. The service pack is passed without its "SP", as findSP stored it.
        statement.setValues(kCentralServerClientId, record.releaseId, record.osId,
                            record.spName.c_str(), updates.c_str(), kWriteHotfixRows, 0, 0, "");
        const int rc = getOneRow(&statement, false, -1, 0);
        if (rc != platform::db::DB_SUCCESS) {
            log.Debug(kFunction, "Unable to update cache information in DB, error [%d:%s]", rc,
                      statement.getErrorStr(rc).c_str());
            return false;
        }
        found = true;
    }
    return true;
}
