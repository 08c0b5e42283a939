// The service-pack and update-name readers of ServicePackNames.h that look at folders.
#include <sys/stat.h>

#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ServicePackNames.h"
#include "src/shared/catalog/UpdateNaming.h"
#include "src/shared/files/FolderListing.h"

namespace {

// The service-pack folder of a media location: "<before QDMedia>/QDUpdates<after QDMedia and
// ten characters>", narrowed to the OS's processor folder when it names "Windows".
std::string ServicePackFolder(const std::string& mediaLocation, int osId) {
    // With OS id 3, "/m/QDMedia_11/Windows" has "QDMedia" at 3. Dropping ten characters from there
    // leaves "/Windows", the folder becomes "/m//QDUpdates/Windows", and the result is
    // "/m//QDUpdates//WinX64/ServicePacks". A location without "QDMedia" only gets "/ServicePacks"
    // appended.
    std::string folder = mediaLocation;
    const size_t media = mediaLocation.find("QDMedia");
    if (media != std::string::npos) {
        // The size test matters because substr throws when its start lies past the end of the
        // text.
        const std::string after =
            media + 10 < mediaLocation.size() ? mediaLocation.substr(media + 10) : std::string();
        folder = mediaLocation.substr(0, media) + "/" + "QDUpdates" + after;
        const size_t windows = folder.rfind("Windows");
        if (windows != std::string::npos) {
            // Whatever followed the last "Windows" is dropped, not carried over behind the
            // processor folder.
            folder = folder.substr(0, windows) + "/" +
                     (osId == 1 ? std::string("Windows") : std::string(GetCPUFolderName(osId)));
        }
    }
    return folder + "/" + "ServicePacks";
}

}  // namespace

bool getServicePackNumber(const std::string& mediaLocation, int osId, _SPVersion& version) {
    EvDebug log;
    log.DebugLvl("getServicePackNumber", 10, "dvdloc: [%s]", mediaLocation.c_str());
    const std::string folder = ServicePackFolder(mediaLocation, osId);
    if (QDInstallCommonUtils::QDInstallAccess(folder.c_str(), 0) != 0) {
        log.Debug("getServicePackNumber", "No Feature Release found %s", folder.c_str());
        return false;
    }
    CFolderListing listing(log, "getServicePackNumber", folder);
    if (!listing.Open())
        return false;
    while (!listing.AtEnd()) {
        struct stat info {};
        if (!listing.StatEntry(info, true))
            return false;
        const std::string& name = listing.Entry().name;
        // The first matching folder in listing order wins, which need not be the highest service
        // pack.
        if (S_ISDIR(info.st_mode) && name.compare(0, 2, "SP") == 0) {
            const _SPVersion found(name, std::string(), 0, 0, 0);
            // Only these two numbers are copied, so the other fields of the caller's version keep
            // their values.
            version.setMajorNum(found.getMajorNum());
            version.setMinorNum(found.getMinorNum());
            return true;
        }
        if (!listing.Advance())
            return false;
    }
    return false;
}

bool GetUnixUpdatePrefix(const char* folder, std::string& prefix) {
    if (folder == nullptr)
        return false;
    CZuDirectory dir;
    if (dir.Open(folder, "*", true).IsError())
        return false;
    SZuDirEntry entry;
    bool end = false;
    // `end` is tested after the read, so the entry of the final call is not used. A read error
    // ends the loop too and gives false, as when nothing matches.
    while (dir.GetEntry(entry, end).IsSuccess() && !end) {
        if (isUpdateFileStrValid(entry.c_str(), UPDATETYPE_UPDATE, UPDATE_FILE_LOC_LOCAL)) {
            // A valid update name has exactly two "_", so both searches succeed: "linux_abc_12"
            // gives 9 and the prefix "linux_abc_".
            const size_t second = entry.name.find('_', entry.name.find('_') + 1);
            prefix = entry.name.substr(0, second + 1);
            return true;
        }
    }
    return false;
}
