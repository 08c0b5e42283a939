// Readers of the small text files through which a software cache describes itself: a service
// pack's update list ("Updates.txt"), the timestamp file of a package folder, media version files
// read key by key, checksum files, and the full version installed on this machine as recorded in
// the settings. The readers keep no state; a missing or unreadable file is logged and answered
// with false, 0 or "0" as each function says, never with an exception.
//
// Numbers in these files are decimal or "0x" hexadecimal (src/shared/DecimalText.h). Lines may end
// in CR LF: the carriage return is never part of a value.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class FullVersion;
class _SPVersion;

// Appends the valid local update names listed in folder + "/Updates.txt", in file order. A line
// is read in pieces of at most 255 characters and cut at its first line feed, then at its first
// carriage return; a name that is not a valid update name is logged by the naming check and
// skipped. A missing list is logged and gives true with nothing added (callers see an empty
// list); false only for a null argument.
bool GetSPUpdatesNew(const char* folder, std::vector<std::string>* updates);
bool GetSPUpdatesNew(const char* folder, std::list<std::string>* updates);

// The "UnixTime=<seconds>" value of a timestamp file (the key in any case; the last such line
// wins); 0 when there is none. `status`, when given, tells why a 0 came back: "0 There is no
// timestamp file at [...]", "1 Could not open the timestamp file at [...], though it exists",
// "2 Warning: couldn't find the "UnixTime=" line in [...]; defaulting to zero"; and "-reduced-"
// when the file marks a reduced package set ("ReducedPackage=1") and has a time. A time that is
// not a number is logged and counts as no time.
int64_t ExtractTimestamp(const char* path, std::string* status);

// Reads "ServicePack", "SPTranID" (both required), "CumulativeUpdateName" and "RevisionNumber"
// of a media version file into `version`; with `withVersionAndBuild` also the release and build,
// from "BUILD" (text after "BUILD") and "VERSION" (text before the first "."), else from
// "Version" ("<release>.<build>[.more]"). False when the file is missing, a required key is
// missing or a number is malformed (`version` is then a default version), or when the release
// and build are asked for and no version line is present.
bool SetSPVersionFromVersionFile(_SPVersion& version, const std::string& path, int64_t jobId,
                                 bool withVersionAndBuild);

// The file's lines joined without their line ends; false when it cannot be opened.
bool ReadFileInString(const std::string& path, std::string& text, int64_t jobId);

// The value of the first line that begins with `key` (exact case): the line's text from one
// character after the key (the separator) to its end, without a final carriage return; empty for
// a line holding only the key or the key and one character. False (value empty) when the file
// cannot be read or no line begins with the key.
bool ReadAttrFromFile(const std::string& path, const std::string& key, std::string& value,
                      int64_t jobId);

// The first whitespace-delimited token of a checksum file; "0" when the file cannot be accessed or
// holds no token.
std::string getChecksumFromFile(const std::string& path);

// The full version installed on this machine, from the settings section "UpdateBinTransactions":
// "SPTranID" (required; version text format 8), "UP_Transaction" (format 7) and "RevisionId"
// (a number). False when "SPTranID" is missing, empty or malformed.
bool GetFullVersionInstalledOnClient(FullVersion& version);
