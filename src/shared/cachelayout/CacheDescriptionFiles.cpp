/*
 * Reads the small text files kept beside cached updates (an update list, a timestamp, key and
 * value version files, a description, a checksum) and assembles the installed version from
 * settings. Version files go through ReadAttrFromFile, which opens the file afresh for each key;
 * ReadNumberValue then converts the text, and the results are put into an _SPVersion. The list and
 * timestamp readers work on fgets pieces in a fixed buffer instead. No state is kept between
 * calls. Problems are reported through return values, log lines or, for the timestamp, a status
 * text.
 */
#include "src/shared/cachelayout/CacheDescriptionFiles.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>

#include "platform/base/PosixIo.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/shared/catalog/UpdateNaming.h"
#include "src/shared/text/DecimalText.h"

namespace {

// Reads up to `room` - 1 characters or through the next line feed, as the list readers always
// have: a longer line arrives in several pieces.
bool ReadPiece(FILE* file, char* buffer, int room) {
    return std::fgets(buffer, room, file) != nullptr;
}

// Erases from the first occurrence of the character to the end; text without it stays as it is.
void CutAtFirst(std::string& text, char c) {
    const size_t pos = text.find(c);
    if (pos != std::string::npos) {
        text.erase(pos);
    }
}

void CutAtLast(std::string& text, char c) {
    const size_t pos = text.rfind(c);
    if (pos != std::string::npos) {
        text.erase(pos);
    }
}

// Needed because std::getline removes the line feed but leaves the carriage return of a CR LF
// line.
void DropFinalCarriageReturn(std::string& text) {
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
}

// The length must not exceed that of the prefix. The size test comes first so that a shorter text
// is never a match.
bool StartsWithIgnoringCase(const std::string& text, const char* prefix, size_t length) {
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

// Tries each start position at which the part still fits, so "x reducedpackage=1" matches
// "ReducedPackage=1". An empty part matches any text.
bool ContainsIgnoringCase(const std::string& text, const std::string& part) {
    if (part.size() > text.size()) {
        return false;
    }
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (strncasecmp(text.c_str() + i, part.c_str(), part.size()) == 0) {
            return true;
        }
    }
    return false;
}

// Shared body of both GetSPUpdatesNew overloads; Out needs just a push_back that takes a
// std::string. Names are appended in file order, without clearing the container or removing
// duplicates.
template <typename Out>
bool CollectSPUpdates(const char* folder, Out* updates) {
    EvDebug log;
    if (folder == nullptr || updates == nullptr) {
        log.DebugLvl("GetSPUpdatesNew", 0, "Invalid input: null folder or update list");
        return false;
    }
    const std::string path = std::string(folder) + "/" + "Updates.txt";
    platform::base::FileHolder file = platform::base::OpenFile(path.c_str(), "r");
    if (!file) {
        log.DebugLvl("GetSPUpdatesNew", 0, "Could not open file [%s] with errno [%d]", path.c_str(),
                     errno);
        // A list that cannot be opened counts as having no updates: the caller gets true and an
        // unchanged container. False is kept for null arguments.
        return true;
    }
    char buffer[256];
    while (ReadPiece(file.get(), buffer, sizeof buffer)) {
        std::string name(buffer);
        // fgets leaves the line ending in the buffer, and it must be gone before the name is
        // checked and stored. Cutting at both characters handles LF and CR LF files alike.
        CutAtFirst(name, '\n');
        CutAtFirst(name, '\r');
        if (isUpdateFileStrValid(name.c_str(), UPDATETYPE_UPDATE, UPDATE_FILE_LOC_LOCAL)) {
            log.DebugLvl("GetSPUpdatesNew", 10, "  Found Update : [%s]", name.c_str());
            updates->push_back(name);
        }
    }
    return true;
}

// The value part of a version-file number, read as a cache number; logged when malformed.
template <typename T>
bool ReadNumberValue(EvDebug& log, const char* function, const std::string& key,
                     const std::string& text, const std::string& path, T& value) {
    // The key and path serve the log message alone; the type of the value selects the
    // ParseCacheNumber call.
    if (ParseCacheNumber(text, value)) {
        return true;
    }
    log.DebugLvl(function, 0, "Value [%s] of [%s] in file [%s] is not a number", text.c_str(),
                 key.c_str(), path.c_str());
    return false;
}

// Release and build from "BUILD" and "VERSION" (the Unix media form) or from "Version".
bool ReadReleaseAndBuild(EvDebug& log, _SPVersion& version, const std::string& path,
                         int64_t jobId) {
    static const char* const kFunction = "SetSPVersionFromVersionFile";
    std::string build;
    std::string release;
    // This form is used when both keys are present. If either is missing, the code falls through
    // to the single "Version" key, which differs from "VERSION" because keys are matched with
    // case.
    if (ReadAttrFromFile(path, "BUILD", build, jobId) &&
        ReadAttrFromFile(path, "VERSION", release, jobId)) {
        int32_t number = 0;
        // The first five characters of the value are skipped, so "abcde123" gives build 123. A
        // value of five characters or fewer leaves the build number as it was and is no error.
        if (build.size() > 5) {
            if (!ReadNumberValue(log, kFunction, "BUILD", build.substr(5), path, number)) {
                return false;
            }
            version.setBuildNumber(number);
        }
        // Just the part before the first dot counts: "11.0" gives release 11. Without a dot the
        // release stays unchanged and the result is still true.
        const size_t dot = release.find('.');
        if (dot != std::string::npos) {
            if (!ReadNumberValue(log, kFunction, "VERSION", release.substr(0, dot), path, number)) {
                return false;
            }
            version.setReleaseVersion(number);
        }
        return true;
    }
    std::string text;
    if (!ReadAttrFromFile(path, "Version", text, jobId)) {
        log.DebugLvl(kFunction, 0, "Failed to read version from version file at path [%s]",
                     path.c_str());
        return false;
    }
    const size_t dot = text.find('.');
    // A version without a dot is accepted, but neither release nor build is set from it.
    if (dot == std::string::npos) {
        return true;
    }
    int32_t releaseNumber = 0;
    if (!ReadNumberValue(log, kFunction, "Version", text.substr(0, dot), path, releaseNumber)) {
        return false;
    }
    const size_t next = text.find('.', dot + 1);
    int32_t buildNumber = 0;
    // For "11.80.160" dot is 2 and next is 5, so two characters, "80", are taken. For "11.80" next
    // is npos; the count becomes huge and substr stops at the end of the text, again giving "80".
    if (!ReadNumberValue(log, kFunction, "Version", text.substr(dot + 1, next - dot - 1), path,
                         buildNumber)) {
        return false;
    }
    // Both numbers are parsed before either is stored, so a malformed one leaves the version
    // untouched in this branch.
    version.setReleaseVersion(releaseNumber);
    version.setBuildNumber(buildNumber);
    return true;
}

}  // namespace

bool GetSPUpdatesNew(const char* folder, std::vector<std::string>* updates) {
    return CollectSPUpdates(folder, updates);
}

bool GetSPUpdatesNew(const char* folder, std::list<std::string>* updates) {
    return CollectSPUpdates(folder, updates);
}

// Returns the UnixTime value, or 0 when there is none. A file may also hold 0 itself, so the
// status tells the cases apart: its text starts with 0 for no file, 1 for a failed open and 2 for
// no usable line. On success it becomes "-reduced-" if that marker was read, and otherwise keeps
// what the caller had in it.
int64_t ExtractTimestamp(const char* path, std::string* status) {
    EvDebug log;
    const std::string where = path == nullptr ? std::string() : std::string(path);
    if (path == nullptr || QDInstallCommonUtils::QDInstallAccess(path, 0) != 0) {
        if (status != nullptr) {
            *status = "0 There is no timestamp file at [" + where + "]";
        }
        return 0;
    }
    platform::base::FileHolder file = platform::base::OpenFile(path, "r");
    if (!file) {
        if (status != nullptr) {
            *status = "1 Could not open the timestamp file at [" + where + "], though it exists";
        }
        return 0;
    }
    bool found = false;
    int64_t value = 0;
    char buffer[256];
    while (ReadPiece(file.get(), buffer, sizeof buffer)) {
        std::string line(buffer);
        // A piece without a line feed is accepted just at the end of the file, so an unterminated
        // last line still counts. A time found before an overlong line is kept.
        if (line.find('\n') == std::string::npos && !std::feof(file.get())) {
            break;  // a line of more than 254 characters ends the reading
        }
        CutAtLast(line, '\r');
        CutAtLast(line, '\n');
        // "UnixTime" has 8 characters, so the search starts right behind it. In
        // "UnixTime=1700000000" the sign is at 8 and the number begins at 9; a line shorter than 8
        // gives npos.
        const size_t equals = line.find('=', 8);
        if (StartsWithIgnoringCase(line, "UnixTime", 8) && equals != std::string::npos) {
            // Reading goes on after a hit, because the reduced marker may follow; a later UnixTime
            // line that parses replaces the earlier value.
            if (ParseCacheNumber(line.substr(equals + 1), value)) {
                found = true;
            } else {
                log.DebugLvl("ExtractTimestamp", 0, "Time [%s] in [%s] is not a number",
                             line.c_str(), path);
            }
        } else if (ContainsIgnoringCase(line, "ReducedPackage=1") && status != nullptr) {
            *status = "-reduced-";
        }
    }
    // A missing time outranks the marker: this warning overwrites a "-reduced-" set in the loop.
    if (!found) {
        if (status != nullptr) {
            *status = "2 Warning: couldn't find the \"UnixTime=\" line in [" + where +
                      "]; defaulting to zero";
        }
        return 0;
    }
    return value;
}

// Looks up the first line that starts with the key, with case respected. Since the comparison
// covers just the key's own length, a line with a longer key that begins the same way matches too.
// The value is cleared at the start, so it is empty whenever the result is false.
bool ReadAttrFromFile(const std::string& path, const std::string& key, std::string& value,
                      int64_t jobId) {
    EvDebug log;
    value.clear();
    if (QDInstallCommonUtils::QDInstallAccess(path.c_str(), 0) != 0) {
        log.DebugLvl("ReadAttrFromFile", 0, static_cast<long>(jobId),
                     "Cannot access file [%s] with errorno [%d]", path.c_str(), errno);
        return false;
    }
    std::ifstream in(path);
    if (!in) {
        log.DebugLvl("ReadAttrFromFile", 0, static_cast<long>(jobId),
                     "Could not open file [%s] with errno [%d]", path.c_str(), errno);
        return false;
    }
    try {
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, key.size(), key) != 0) {
                continue;
            }
            // A CR LF line gives the same value as an LF line.
            DropFinalCarriageReturn(line);
            // One character after the key is dropped as the separator without being looked at: key
            // "BUILD" and line "BUILD=abc" give "abc". A bare "BUILD" or "BUILD=" gives an empty
            // value and still true, so callers that need content must test for it.
            value = line.size() > key.size() + 1 ? line.substr(key.size() + 1) : std::string();
            return true;
        }
    } catch (const std::exception& e) {
        log.DebugLvl("ReadAttrFromFile", 0, static_cast<long>(jobId),
                     "Failed to read file [%s]: %s", path.c_str(), e.what());
        value.clear();
    }
    return false;
}

// Joins all lines with nothing between them: "ab", "cd" on two lines becomes "abcd". If the file
// cannot be opened the caller's text is left alone; after a failure while reading it holds the
// lines gathered so far.
bool ReadFileInString(const std::string& path, std::string& text, int64_t jobId) {
    EvDebug log;
    std::ifstream in(path);
    if (!in) {
        log.DebugLvl("ReadFileInString", 0, static_cast<long>(jobId),
                     "Failed to open description file %s", path.c_str());
        return false;
    }
    text.clear();
    try {
        std::string line;
        while (std::getline(in, line)) {
            DropFinalCarriageReturn(line);
            text += line;
        }
    } catch (const std::exception& e) {
        log.DebugLvl("ReadFileInString", 0, static_cast<long>(jobId),
                     "Failed to read description file %s: %s", path.c_str(), e.what());
        return false;
    }
    return true;
}

bool SetSPVersionFromVersionFile(_SPVersion& version, const std::string& path, int64_t jobId,
                                 bool withVersionAndBuild) {
    static const char* const kFunction = "SetSPVersionFromVersionFile";
    EvDebug log;
    if (QDInstallCommonUtils::QDInstallAccess(path.c_str(), 0) != 0) {
        log.DebugLvl(kFunction, 2, "File %s is not present.", path.c_str());
        // Absence leaves the caller's version as it was, while the failures on required or
        // malformed values below reset it to a default one.
        return false;
    }
    std::string servicePack;
    std::string transaction;
    int64_t transactionId = 0;
    // The order matters: each step runs only if the one before succeeded, so the number is parsed
    // from a transaction text that was really read.
    if (!ReadAttrFromFile(path, "ServicePack", servicePack, jobId) ||
        !ReadAttrFromFile(path, "SPTranID", transaction, jobId) ||
        !ReadNumberValue(log, kFunction, "SPTranID", transaction, path, transactionId)) {
        log.DebugLvl(kFunction, 0, static_cast<long>(jobId),
                     "Failed to read the Feature Release and SPTranID from %s", path.c_str());
        version = _SPVersion();
        return false;
    }
    std::string cumulativeName;
    // The result is ignored because this key is optional; without it the name stays empty.
    ReadAttrFromFile(path, "CumulativeUpdateName", cumulativeName, jobId);
    std::string revisionText;
    int64_t revision = 0;
    // The revision is optional as well and defaults to 0, but once the key is present its value
    // must be a number.
    if (ReadAttrFromFile(path, "RevisionNumber", revisionText, jobId) &&
        !ReadNumberValue(log, kFunction, "RevisionNumber", revisionText, path, revision)) {
        version = _SPVersion();
        return false;
    }
    // This replaces the whole object, so release and build have to be set afterwards. If that
    // later step fails, the values assigned here remain although the function returns false.
    version = _SPVersion(servicePack, cumulativeName, 0, transactionId, revision);
    if (!withVersionAndBuild) {
        log.DebugLvl(kFunction, 2, "Skipping version and build setting for old download");
        return true;
    }
    return ReadReleaseAndBuild(log, version, path, jobId);
}

// Returns the first whitespace-delimited token, so "1234 56 name" gives "1234". A file that is
// missing, cannot be opened or holds just whitespace gives "0", which callers cannot tell from a
// stored "0".
std::string getChecksumFromFile(const std::string& path) {
    std::string checksum = "0";
    if (QDInstallCommonUtils::QDInstallAccess(path.c_str(), 0) != 0) {
        EvDebug log;
        log.DebugLvl("getChecksumFromFile", 0, "Failed to access the file [%s] to read checksum",
                     path.c_str());
        return checksum;
    }
    std::ifstream in(path);
    std::string token;
    if (in >> token) {
        checksum = token;
    }
    return checksum;
}

// Builds the version from three settings in turn. SPTranID is required, and its absence or a bad
// format is what makes the call fail; UP_Transaction and RevisionId are extras whose problems are
// merely logged.
bool GetFullVersionInstalledOnClient(FullVersion& version) {
    static const char* const kFunction = "GetFullVersionInstalledOnClient";
    EvDebug log;
    std::string text;
    if (!QDPlatformInfo::getString(platform::settings::kUpdateBinTransactionsSection,
                                   platform::settings::kSPTranIDValue, &text) ||
        text.empty()) {
        log.DebugLvl(kFunction, 0, "Could not find SPTranID in registry");
        return false;
    }
    if (!version.set_formatted_str(text, FullVersion::eFormatSPTransaction)) {
        log.DebugLvl(kFunction, 0, "SPTranID [%s] in registry is not a version", text.c_str());
        return false;
    }
    text.clear();
    if (QDPlatformInfo::getString(platform::settings::kUpdateBinTransactionsSection,
                                  platform::settings::kUPTransactionValue, &text) &&
        !text.empty()) {
        // A malformed value does not end the function: the revision is still read and the result
        // stays true.
        if (!version.set_formatted_str(text, FullVersion::eFormatUPTransaction)) {
            log.DebugLvl(kFunction, 0, "UP_Transaction [%s] in registry is not a version",
                         text.c_str());
        }
    } else {
        log.DebugLvl(kFunction, 2, "Could not find UP_Transaction in registry");
    }
    text.clear();
    uint64_t revision = 0;
    if (QDPlatformInfo::getString(platform::settings::kUpdateBinTransactionsSection,
                                  platform::settings::kRevisionIdValue, &text) &&
        !text.empty()) {
        // The revision is set only after a successful parse, so bad text never reaches the
        // version.
        if (ParseCacheNumber(text, revision)) {
            version.Set(FullVersion::eRevision, static_cast<long long>(revision));
        } else {
            log.DebugLvl(kFunction, 0, "RevisionId [%s] in registry is not a number", text.c_str());
        }
    } else {
        log.DebugLvl(kFunction, 0, "Could not find RevisionId in registry");
    }
    log.DebugLvl(kFunction, 2, "Full version installed on client is [%s]",
                 version.formatted_str(FullVersion::eFormatSPAndUpdatePack).c_str());
    return true;
}
