// Reading an update's, update pack's or cumulative pack's INI file into the download engine's
// update record. The files are downloaded: every number is checked text (decimal or "0x"
// hexadecimal), and a file that does not fit the format gives a logged failure status, never an
// exception.
#include <strings.h>

#include <exception>
#include <fstream>
#include <regex>

#include "platform/version/SPVersion.h"
#include "platform/version/UPVersion.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"
#include "src/shared/records/RetrievalRecords.h"
#include "src/shared/records/SupportedCUPackInCopy.h"
#include "src/shared/text/DecimalText.h"

namespace nPatchDownload {

namespace {

// Turns the key lines of one INI file into the caller's record, in stages.
// ReadConfigurationFromIniFile resets the record and lets ReadLines pass trimmed lines to
// TakeLine, which stores a value in the record or parks it in IniValues. The parked release and
// build go in after the last line, because a service-pack line replaces the whole version.
// AddRequiredHotfixes and FillCumulativePack run last, since they need the finished name, hotfix
// flag and version. Both use dynamic_cast, so the caller must pass the derived record that fits
// the file.
constexpr const char* kFunction = "ReadConfigurationFromIniFile";

// What the file gives besides the record's own fields.
struct IniValues {
    // Raw pieces of the [REQUIRES] value, kept unfiltered until AddRequiredHotfixes knows the
    // update's name and whether it is a hotfix.
    std::vector<std::string> required;
    int32_t release = 0;
    int32_t build = 0;
    // Stays 0 when the file has no [CUVersion] key; 1 or more is what makes the record a
    // cumulative pack.
    int32_t cuNumber = 0;
    int32_t cuTransactionId = 0;
    std::string cuName;
};

// The rest of the line when it begins with the key, ignoring case.
bool TakeKey(const std::string& line, const char* key, std::string& value) {
    const size_t length = std::char_traits<char>::length(key);
    // The value is left alone when the key does not match, so a chain of calls can share one
    // string.
    if (line.size() < length || strncasecmp(line.c_str(), key, length) != 0) {
        return false;
    }
    value = line.substr(length);
    return true;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// Logs the bad text with its key, so callers need only pass the false on.
template <typename T>
bool Number(IPatchEvent& events, const std::string& text, const char* key, T& value) {
    if (ParseCacheNumber(text, value)) {
        return true;
    }
    events.Debug(kFunction, "Value [%s] of [%s] is not a number", text.c_str(), key);
    return false;
}

// "<release>.<more>(BUILD<build>)": the release before the first ".", the digits after "BUILD".
bool TakeVersion(IPatchEvent& events, const std::string& value, IniValues& ini) {
    // For "11.0.0(BUILD80)" the dot is at 2 and BUILD at 7, so the digits start at 12 and stop
    // before the ")" at 14: release 11, build 80.
    const size_t dot = value.find('.');
    const int32_t build = CPatchInstallCommon::FindStringIC(value, "BUILD");
    if (dot == std::string::npos || build < 0) {
        events.Debug(kFunction, "Version [%s] has no release or no build", value.c_str());
        return false;
    }
    // 5 is the length of "BUILD". The match guarantees those characters, so digits is at most
    // value.size() and substr cannot throw.
    const size_t digits = static_cast<size_t>(build) + 5;
    const size_t end = value.find_first_not_of("0123456789", digits);
    int32_t release = 0;
    int32_t buildNumber = 0;
    if (!Number(events, value.substr(0, dot), "VERSION", release) ||
        !Number(events, value.substr(digits, end == std::string::npos ? end : end - digits),
                "VERSION", buildNumber)) {
        return false;
    }
    // Stored after both numbers have parsed, so a half-good version leaves ini as it was.
    ini.release = release;
    ini.build = buildNumber;
    return true;
}

// The OS name is looked for before the first "_" and, failing that, after the last one, so both
// "WinX64_Pack" and "Pack_WinX64" can give 3. A name without "_" is tried whole.
void TakeName(const std::string& name, tSupportedUpdatesInCopyBase& record) {
    record.m_name = name;
    const size_t first = name.find('_');
    int32_t osId = CPatchInstallCommon::GetUpdateOSIDFromName(name.substr(0, first), false);
    if (osId == -1) {
        const size_t last = name.rfind('_');
        osId = CPatchInstallCommon::GetUpdateOSIDFromName(
            last == std::string::npos ? name : name.substr(last + 1), false);
    }
    // An unknown OS is not a failure here: -1 is stored as 4294967295, which GetUpdateOSNameFromID
    // answers with "unknown" when asked for plain names.
    record.m_osId = static_cast<uint32_t>(osId);
}

bool TakeServicePack(IPatchEvent& events, const std::string& value,
                     tSupportedUpdatesInCopyBase& record) {
    const _SPVersion sp(value, std::string(), 0, 0, 0);
    if (!sp.IsValid()) {
        events.Debug(kFunction, "Service pack [%s] is not a service-pack name", value.c_str());
        return false;
    }
    // Assigns the whole version, which also removes the -1 that marks a missing service pack.
    record.m_version = FullVersion(sp);
    return true;
}

void TakeRequired(IPatchEvent& events, const std::string& value, IniValues& ini) {
    events.DebugLvl(kFunction, 8, "Required updates are: [%s]", value.c_str());
    // "None" leaves the list as it is. Otherwise the splitter clears it first, so a second
    // [REQUIRES] line replaces the first instead of adding to it.
    if (!EqualsIgnoringCase(value, "None")) {
        CPatchInstallCommon::SplitStringToVector(value, {':', ';', ','}, ini.required);
    }
}

// `unixForm`: the value came with the Unix key "TYPE=", not the Windows key "[UPDATETYPE]=".
void TakeUpdateType(IPatchEvent& events, const std::string& value, bool unixForm,
                    tSupportedUpdatesInCopyBase& record) {
    if (EqualsIgnoringCase(value, "UPDATEPACK")) {
        record.m_updateType = eSupportedUpdatePack;
    } else if (EqualsIgnoringCase(value, "UPDATE")) {
        record.m_updateType = eSupportedUpdate;
    } else {
        // An unknown type is logged but tolerated: m_updateType keeps its earlier value and
        // reading goes on.
        if (unixForm) {
            events.Debug(kFunction, "Unknown Unix update type [%s]", value.c_str());
        } else {
            events.Debug(kFunction, "Unknown Windows update type [%s]", value.c_str());
        }
    }
}

// One trimmed line; the first key that matches at its start takes it. False for a malformed value.
bool TakeLine(IPatchEvent& events, const std::string& line, tSupportedUpdatesInCopyBase& record,
              IniValues& ini) {
    std::string value;
    // Keys are matched from the start of the line with their brackets, so "[UPDATETYPE]=" is not
    // taken for "TYPE=", nor "[CUVersion]=" for "VERSION=".
    if (TakeKey(line, "[NAME]=", value) || TakeKey(line, "NAME=", value)) {
        TakeName(value, record);
    } else if (TakeKey(line, "[TransactionID]=", value)) {
        return Number(events, value, "[TransactionID]", record.m_transactionId);
    } else if (TakeKey(line, "[IsHotFix]=", value)) {
        // Any value but "Yes" clears the flag, so a later line can undo an earlier one.
        record.m_isHotfix = EqualsIgnoringCase(value, "Yes");
    } else if (TakeKey(line, "[ServicePackHotFix]=", value) ||
               TakeKey(line, "[ActiveSP]=", value)) {
        // Both keys feed the same field; when a file has both, the later line wins.
        return TakeServicePack(events, value, record);
    } else if (TakeKey(line, "[MaxMediaTransactionID]=", value)) {
        if (!Number(events, value, "[MaxMediaTransactionID]", record.m_maxMediaTransactionId)) {
            return false;
        }
        // The id is kept twice: m_maxMediaTransactionId is the source from which
        // FillCumulativePack sets the version's copy again.
        record.m_version.Set(FullVersion::eSPTransactionId, record.m_maxMediaTransactionId);
    } else if (TakeKey(line, "[REQUIRES]=", value)) {
        TakeRequired(events, value, ini);
    } else if (TakeKey(line, "[UPDATETYPE]=", value)) {
        TakeUpdateType(events, value, false, record);
    } else if (TakeKey(line, "TYPE=", value)) {
        TakeUpdateType(events, value, true, record);
    } else if (TakeKey(line, "[VERSION]=", value) || TakeKey(line, "VERSION=", value)) {
        return TakeVersion(events, value, ini);
    } else if (TakeKey(line, "[CUVersion]=", value)) {
        return Number(events, value, "[CUVersion]", ini.cuNumber);
    } else if (TakeKey(line, "[CUFriendlyName]=", value)) {
        ini.cuName = value;
    } else if (TakeKey(line, "[CUTransactionID]=", value)) {
        return Number(events, value, "[CUTransactionID]", ini.cuTransactionId);
    }
    // Blank lines and unknown keys end here and count as good, so a file may carry keys this
    // reader does not use.
    return true;
}

// Reads every line; false at the first malformed value or a failing stream.
bool ReadLines(IPatchEvent& events, std::ifstream& in, const std::string& path,
               tSupportedUpdatesInCopyBase& record, IniValues& ini) {
    try {
        std::string line;
        while (std::getline(in, line)) {
            // The trimmed text goes on as a string of its own, while line keeps the raw text for
            // the log.
            if (!TakeLine(events, std::string(TrimLineSpace(line)), record, ini)) {
                events.Debug(kFunction, "Malformed line [%s] in ini file [%s]", line.c_str(),
                             path.c_str());
                return false;
            }
        }
    } catch (const std::exception& e) {
        // TakeLine runs inside the try too, so a std::exception thrown while a value is handled
        // also becomes a false result.
        events.Debug(kFunction, "Failed to read Ini file [%s]: %s", path.c_str(), e.what());
        return false;
    }
    return true;
}

const std::regex& RequiredHotfixPattern() {
    // Built once, on first use, since compiling a regex is costly; C++ makes this initialisation
    // thread-safe. It accepts "SP28-HotFix-3" and, with the optional letter, "SP28a-HotFix-3".
    static const std::regex pattern("SP[[:digit:]]+[[:alpha:]]?-HotFix-[[:digit:]]+",
                                    std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

uint32_t AddRequiredHotfixes(IPatchEvent& events, const std::string& path,
                             tSupportedUpdatesInCopyBase& record, const IniValues& ini) {
    // An ordinary update ignores its [REQUIRES] list without an error. Returning before the cast
    // means such a record need not be a tSupportedUpdatesInCopy.
    if (!record.m_isHotfix) {
        events.DebugLvl(kFunction, 8, "Current update [%s] is not a hotfix, skipping required HF",
                        record.m_name.c_str());
        return 0;
    }
    auto* update = dynamic_cast<tSupportedUpdatesInCopy*>(&record);
    if (update == nullptr) {
        events.Debug(kFunction,
                     "Update file [%s] has IsHotfix set but cannot cast to updates format.",
                     path.c_str());
        return PATCH_STATUS_WRONG_RECORD;
    }
    // Keeps the name up to and including its last "_": "11.0.0B80_SP28-HotFix-7" gives
    // "11.0.0B80_", so the piece "SP28-HotFix-3" becomes "11.0.0B80_SP28-HotFix-3".
    const std::string prefix = record.m_name.substr(0, record.m_name.rfind('_') + 1);
    // A hotfix name is short; longer pieces cannot match and are not handed to the matcher.
    constexpr size_t kLongestName = 256;
    for (const std::string& piece : ini.required) {
        // regex_match has to cover the whole piece, so a hotfix name with other text around it is
        // passed over, without a log entry.
        if (piece.size() <= kLongestName && std::regex_match(piece, RequiredHotfixPattern())) {
            const std::string hotfix = prefix + piece;
            events.DebugLvl(kFunction, 8, "Adding required HF [%s] to current update [%s]",
                            hotfix.c_str(), record.m_name.c_str());
            update->m_requiredHotfixes.insert(hotfix);
        }
    }
    return 0;
}

uint32_t FillCumulativePack(IPatchEvent& events, const std::string& path,
                            tSupportedUpdatesInCopyBase& record, const IniValues& ini) {
    auto* pack = dynamic_cast<tSupportedCUPackInCopy*>(&record);
    if (pack == nullptr) {
        events.Debug(kFunction,
                     "Update file [%s] has CU number set but cannot cast to CU pack format.",
                     path.c_str());
        return PATCH_STATUS_WRONG_RECORD;
    }
    // The pack's number, transaction id and name go into this message and again into m_version
    // below; a change to one place needs the same change in the other.
    pack->m_updatePack.SetString(UpdatePatches::UpdatePack::kName, ini.cuName);
    pack->m_updatePack.SetInt(UpdatePatches::UpdatePack::kPackNumber, ini.cuNumber);
    pack->m_updatePack.SetInt(UpdatePatches::UpdatePack::kTransactionId, ini.cuTransactionId);
    const _SPVersion sp(record.m_version);
    record.m_version = FullVersion(sp, _UPVersion(ini.cuNumber, ini.cuTransactionId, ini.cuName));
    // The assignment above replaced the version, so the media transaction id has to be set after
    // it.
    record.m_version.Set(FullVersion::eSPTransactionId, record.m_maxMediaTransactionId);
    // Overrides whatever the file's own type key gave.
    record.m_updateType = eSupportedCumulativePack;
    events.DebugLvl(
        kFunction, 10,
        "CU INI details: name [%s], OSId [%d], CU Number [%d], Trans Id [%d], Max Media "
        "Trans Id [%llu], Feature Release [%s]",
        ini.cuName.c_str(), static_cast<int>(record.m_osId), ini.cuNumber, ini.cuTransactionId,
        static_cast<unsigned long long>(record.m_maxMediaTransactionId),
        record.m_version.formatted_str(FullVersion::eFormatFolderName).c_str());
    return 0;
}

}  // namespace

// A failure before the reset leaves the record untouched, a later one leaves it partly filled, so
// its content counts only when the result is 0.
uint32_t CPatchInstallCommon::ReadConfigurationFromIniFile(const std::string& path,
                                                           tSupportedUpdatesInCopyBase& record,
                                                           IPatchEvent& events) {
    if (!IsFileExisted(path)) {
        events.Debug(kFunction, "Ini file [%s] does not exist.", path.c_str());
        return PATCH_STATUS_FAILED;
    }
    std::ifstream in(path);  // read-only: reading a description never needs to change it
    if (!in) {
        events.Debug(kFunction, "Failed to open Ini file [%s]", path.c_str());
        return PATCH_STATUS_FILE_ERROR;
    }
    // Drops what an earlier read left in the base fields. Assigning through the base type keeps
    // the object's real type, on which the later casts depend.
    static_cast<tSupportedUpdatesInCopyBase&>(record) = tSupportedUpdatesInCopyBase();
    // Marks the service pack as missing until a service-pack line replaces the version.
    record.m_version.Set(FullVersion::eSPMajor, -1);
    IniValues ini;
    // The result is acted on after the details are logged, so the log shows how far a malformed
    // file got.
    const bool read = ReadLines(events, in, path, record, ini);
    record.m_version.Set(FullVersion::eRelease, ini.release);
    record.m_version.Set(FullVersion::eBuild, ini.build);
    events.DebugLvl(
        kFunction, 10,
        "Updates INI details: name [%s], ReleaseId [%d], BuildId [%d], OSId [%d], Trans "
        "Id [%d], Max Media Trans Id [%llu], Is hotfix [%s], Feature Release [%s]",
        record.m_name.c_str(), ini.release, ini.build, static_cast<int>(record.m_osId),
        static_cast<int>(record.m_transactionId),
        static_cast<unsigned long long>(record.m_maxMediaTransactionId),
        record.m_isHotfix ? "Y" : "N",
        record.m_version.formatted_str(FullVersion::eFormatFolderName).c_str());
    in.close();
    if (!read) {
        return PATCH_STATUS_FAILED;
    }
    if (record.m_name.empty()) {
        events.Debug(kFunction, "Empty updates name in ini file.");
        return PATCH_STATUS_FAILED;
    }
    // The required names borrow this name's part up to the last "_"; without one they would get an
    // empty prefix.
    if (record.m_isHotfix && record.m_name.find('_') == std::string::npos) {
        events.Debug(kFunction, "Updates name in ini file does not conform to the rule.");
        return PATCH_STATUS_FAILED;
    }
    const uint32_t status = AddRequiredHotfixes(events, path, record, ini);
    // A pack number below 1 means the file describes no cumulative pack, so the result of the
    // hotfix step is final.
    if (status != 0 || ini.cuNumber < 1) {
        return status;
    }
    return FillCumulativePack(events, path, record, ini);
}

}  // namespace nPatchDownload
