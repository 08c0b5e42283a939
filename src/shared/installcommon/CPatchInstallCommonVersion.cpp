// Versions of the patch-install class: media version files, versions from update names and from
// parts, and the highest installed transaction id recorded in the settings.
#include <exception>
#include <fstream>

#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/text/DecimalText.h"

namespace nPatchDownload {

namespace {

// Fills FullVersion values from several sources and copies them into messages. For a media file,
// GetMediaVersionFromFile feeds lines to TakeMediaLine, which collects them in a MediaVersionText
// until it is complete, malformed or the file ends; the caller's version is set through
// SetMediaVer once the whole result has been checked. GetSPVersionFromString cuts release and
// build out of an update name, and GetHighestTransactionIdInstalled scans settings values for the
// largest id.
constexpr const char* kMediaFunction = "GetMediaVersionFromFile";

// What a media version file gives, as its lines are read.
struct MediaVersionText {
    std::string featureRelease;
    // -1 means not read yet, so a transaction id of 0 from the file still counts as given.
    int64_t transactionId = -1;
    int64_t revision = 0;
    // Filled by a "BUILD=BUILD" line. A build from the "Version=" line goes to buildText alone and
    // does not count towards Complete().
    int64_t build = 0;
    std::string releaseText;
    std::string buildText;
    bool malformed = false;

    // Tells the read loop that it may stop early. A file that never gets this far is read to its
    // end and can still be accepted.
    bool Complete() const {
        return !featureRelease.empty() && transactionId >= 0 && revision >= 1 && build >= 1;
    }
};

bool ReadNumber(EvDebug& log, const std::string& text, const std::string& path, int64_t& value) {
    if (ParseCacheNumber(text, value)) {
        return true;
    }
    log.DebugLvl(kMediaFunction, 0, "Value [%s] in version file [%s] is not a number", text.c_str(),
                 path.c_str());
    return false;
}

// The "Version=" line: release and build texts around the first two dots after the key.
void TakeVersionLine(EvDebug& log, const std::string& line, size_t valueStart,
                     MediaVersionText& media, const std::string& path) {
    // For "Version=11.80.1" the value starts at 8 and the dots are at 10 and 13, giving release
    // "11" and build "80". Without a second dot the build runs to the end of the line.
    const size_t p1 = line.find('.', valueStart);
    const size_t p2 = p1 == std::string::npos ? std::string::npos : line.find('.', p1 + 1);
    std::string release = line.substr(valueStart, p1 == std::string::npos ? p1 : p1 - valueStart);
    media.buildText = p1 == std::string::npos
                          ? std::string()
                          : line.substr(p1 + 1, p2 == std::string::npos ? p2 : p2 - p1 - 1);
    int64_t number = 0;
    // A blank release is allowed and later counts as 0; other text must be a number.
    if (!TrimLineSpace(release).empty()) {
        if (!ReadNumber(log, release, path, number)) {
            media.malformed = true;
            return;
        }
        // Writes the number back in plain decimal, so "0x0B" becomes "11".
        release = std::to_string(number);
    }
    media.releaseText = release;
    log.DebugLvl(kMediaFunction, 10, "Release Id [%s], Build Id [%s]", media.releaseText.c_str(),
                 media.buildText.c_str());
}

// One line of a media version file; the first key found in it, ignoring case, takes it.
void TakeMediaLine(EvDebug& log, const std::string& line, MediaVersionText& media,
                   const std::string& path) {
    // Gives the position just after the key, or npos when the line lacks it. The key may stand
    // anywhere in the line, so the order of the tests below decides when a line holds two keys.
    auto valueAfter = [&](const char* key) -> std::string::size_type {
        const int32_t pos = CPatchInstallCommon::FindStringIC(line, key);
        return pos < 0 ? std::string::npos
                       : static_cast<size_t>(pos) + std::char_traits<char>::length(key);
    };
    size_t start = valueAfter("Version=");
    if (start != std::string::npos) {
        TakeVersionLine(log, line, start, media, path);
    } else if ((start = valueAfter("ServicePack=")) != std::string::npos) {
        media.featureRelease = std::string(TrimLineSpace(line.substr(start)));
        log.DebugLvl(kMediaFunction, 10, "Feature Release [%s]", media.featureRelease.c_str());
    } else if ((start = valueAfter("SPTranID=")) != std::string::npos) {
        // The |= keeps an earlier failure; a plain assignment would let a good line hide a bad
        // one.
        media.malformed |= !ReadNumber(log, line.substr(start), path, media.transactionId);
        log.DebugLvl(kMediaFunction, 10, "Trasaction Id [%d], [%s]",
                     static_cast<int>(media.transactionId), line.c_str());
    } else if ((start = valueAfter("RevisionNumber=")) != std::string::npos) {
        media.malformed |= !ReadNumber(log, line.substr(start), path, media.revision);
        log.DebugLvl(kMediaFunction, 10, "Revision Id [%d], [%s]", static_cast<int>(media.revision),
                     line.c_str());
    } else if ((start = valueAfter("BUILD=BUILD")) != std::string::npos) {
        media.malformed |= !ReadNumber(log, line.substr(start), path, media.build);
        // Replaces the build text of a "Version=" line read before; between the two kinds of line,
        // the later one wins.
        media.buildText = std::to_string(media.build);
        log.DebugLvl(kMediaFunction, 10, "Build Id [%d], [%s]", static_cast<int>(media.build),
                     line.c_str());
    }
}

// A release or build text: empty is 0.
bool NumberOrZero(EvDebug& log, const std::string& text, const std::string& path, int32_t& value) {
    // Set before the tests, so blank text gives 0 together with a true result.
    value = 0;
    if (TrimLineSpace(text).empty()) {
        return true;
    }
    if (ParseCacheNumber(text, value)) {
        return true;
    }
    log.DebugLvl(kMediaFunction, 0, "Value [%s] in version file [%s] is not a number", text.c_str(),
                 path.c_str());
    return false;
}

}  // namespace

void CPatchInstallCommon::SetUpdatePatchesSPVersion(const FullVersion& version,
                                                    UpdatePatches::SPVersion& message) {
    using UpdatePatches::SPVersion;
    // The message carries the release id, not the release number, so release 11 is sent as 16.
    message.SetInt(
        SPVersion::kRelId,
        ConvertReleaseNumToSimReleaseId(static_cast<int32_t>(version.Get(FullVersion::eRelease))));
    message.SetInt(SPVersion::kBuild, version.Get(FullVersion::eBuild));
    message.SetInt(SPVersion::kSPNumber, version.Get(FullVersion::eSPMajor));
    message.SetInt(SPVersion::kSPMinor, version.Get(FullVersion::eSPMinor));
    message.SetInt(SPVersion::kTransactionId, version.Get(FullVersion::eSPTransactionId));
    message.SetInt(SPVersion::kRevisionId, version.Get(FullVersion::eRevision));
}

void CPatchInstallCommon::SetMediaVer(FullVersion& version, int release, int build,
                                      const _SPVersion& sp) {
    // Replaces the whole version, so release and build must be set after it or they would be lost.
    version = FullVersion(sp);
    version.Set(FullVersion::eRelease, release);
    version.Set(FullVersion::eBuild, build);
}

bool CPatchInstallCommon::GetMediaVersionFromFile(const std::string& path, FullVersion& version) {
    EvDebug log;
    MediaVersionText media;
    std::ifstream in(path);
    // A file that cannot be opened is not reported here: the empty media fails the service-pack
    // check below, which logs the path.
    if (in) {
        try {
            std::string line;
            // The tests come before getline, so no further line is read once the values are
            // complete or one was malformed.
            while (!media.Complete() && !media.malformed && std::getline(in, line)) {
                TakeMediaLine(log, line, media, path);
            }
        } catch (const std::exception& e) {
            log.DebugLvl(kMediaFunction, 0,
                         "Failed in file operation on version file [%s] with error [%d:%s]",
                         path.c_str(), 0, e.what());
            return false;
        }
    }
    int32_t release = 0;
    int32_t build = 0;
    // Release and build stay texts until here because two kinds of line can supply the build, and
    // missing ones become 0.
    if (media.malformed || !NumberOrZero(log, media.releaseText, path, release) ||
        !NumberOrZero(log, media.buildText, path, build)) {
        return false;
    }
    const _SPVersion sp(media.featureRelease, std::string(), 0, media.transactionId,
                        media.revision);
    // Release and build may be missing, but the service-pack name and the transaction id may not.
    if (media.featureRelease.empty() || media.transactionId < 0 || !sp.IsValid()) {
        log.DebugLvl(kMediaFunction, 0,
                     "Invalid Feature Release [%s] or transaction Id [%d] retrieved from file [%s]",
                     media.featureRelease.c_str(), static_cast<int>(media.transactionId),
                     path.c_str());
        return false;
    }
    // The caller's version is written here and nowhere earlier, so a false result leaves it as it
    // was.
    SetMediaVer(version, release, build, sp);
    return true;
}

// Sets release and build alone; despite the name, the service-pack part of the version is not
// touched. For "11.0.0B80-SP28" the B is at 6 and "-SP" at 9, so the release is "11" and the build
// "80".
uint32_t CPatchInstallCommon::GetSPVersionFromString(const std::string& name,
                                                     FullVersion& version) {
    static const char* const kFunction = "GetSPVersionFromString";
    EvDebug log;
    const size_t b = name.find('B');
    // The first capital B separates version and build, and a dot must stand before it to end the
    // release.
    if (b == std::string::npos || name.substr(0, b).find('.') == std::string::npos) {
        return PATCH_STATUS_INVALID_INPUT;
    }
    const std::string release = name.substr(0, name.find('.'));
    log.DebugLvl(kFunction, 8, "Release is [%s]", release.c_str());
    if (release.empty()) {
        return PATCH_STATUS_INVALID_INPUT;
    }
    size_t s = name.find("-SP");
    if (s == std::string::npos) {
        log.DebugLvl(kFunction, 8,
                     "SP version is not found in updates name, current update may be a loose "
                     "update");
        // With no service pack in the name, the build runs to the end of the text.
        s = name.size();
    }
    log.DebugLvl(kFunction, 8, "nSPPos is [%zu], nBuildPos is [%zu]", s, b);
    // The comparison guards the subtraction: with "-SP" before the B, s - b - 1 would wrap to a
    // huge length. Such a name gets an empty build and is refused.
    const std::string buildText = s > b ? name.substr(b + 1, s - b - 1) : std::string();
    if (buildText.empty()) {
        return PATCH_STATUS_INVALID_INPUT;
    }
    log.DebugLvl(kFunction, 8, "strBuildNo is [%s]", buildText.c_str());
    uint32_t releaseNumber = 0;
    uint32_t buildNumber = 0;
    if (!ParseCacheNumber(release, releaseNumber) || !ParseCacheNumber(buildText, buildNumber)) {
        log.DebugLvl(kFunction, 0, "Release [%s] or build [%s] of [%s] is not a number",
                     release.c_str(), buildText.c_str(), name.c_str());
        return PATCH_STATUS_INVALID_INPUT;
    }
    // Both numbers have parsed by now, so a failure leaves the version unchanged.
    version.Set(FullVersion::eRelease, releaseNumber);
    version.Set(FullVersion::eBuild, buildNumber);
    return 0;
}

// The parameter is input as well as output: it is raised but not reset, so the caller must set a
// starting value such as 0 and may carry one total over several calls.
uint32_t CPatchInstallCommon::GetHighestTransactionIdInstalled(uint64_t& highest) {
    static const char* const kFunction = "GetHighestTransactionIdInstalled";
    static const char* const kKey = platform::settings::kUpdateBinTranSection;
    EvDebug log;
    QDRegValueList values;
    if (!QDPlatformInfo::getRegValues(kKey, values)) {
        log.DebugLvl(kFunction, 0, "Failed to get all registry values under [%s]", kKey);
        return PATCH_STATUS_MISSING_SETTING;
    }
    for (const auto& [name, text] : values) {
        const size_t underscore = text.find('_');
        uint64_t id = 0;
        // The id is the text after the first "_", so "1_250" gives 250. A value without "_", with
        // nothing after it or with other text there is skipped and does not fail the scan.
        if (underscore == std::string::npos || underscore + 1 == text.size() ||
            !ParseCacheNumber(text.substr(underscore + 1), id)) {
            log.DebugLvl(kFunction, 8, "Ignore registry key [%s], continuing", name.c_str());
            continue;
        }
        if (id > highest) {
            log.DebugLvl(kFunction, 8, "Found higher transaction Id [%llu] on [%s]",
                         static_cast<unsigned long long>(id), name.c_str());
            highest = id;
        }
    }
    log.DebugLvl(kFunction, 0, "Highest installed transaction Id is [%llu]",
                 static_cast<unsigned long long>(highest));
    return 0;
}

}  // namespace nPatchDownload
