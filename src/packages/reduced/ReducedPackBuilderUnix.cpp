// ReducedPackBuilder's Unix members: the update INI files of a media location, filtered by
// package. Every failure sets the error text and ends the scan; nothing throws.
#include <sys/stat.h>

#include "platform/base/PosixIo.h"
#include "src/cache/QDUpdateCache.h"
#include "src/packages/reduced/ReducedPackBuilder.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/text/ListHelpers.h"
#include "src/shared/text/StringHelpers.h"

namespace {

// The folder's entry names in listing order, hidden names left out; false when it cannot be read.
bool ListNames(const std::string& folder, std::vector<std::string>& names) {
    platform::base::DirHolder dir = platform::base::OpenDir(folder.c_str());
    if (!dir) {
        return false;
    }
    // Names are gathered in a local list first, so a failed read leaves the caller's list as it
    // was.
    std::vector<std::string> all;
    if (platform::base::ReadNames(dir.get(), all) != 0) {
        return false;
    }
    for (std::string& name : all) {
        // The leading-dot test also drops "." and "..", which would otherwise send the recursive
        // scan back into the same folder.
        if (!name.empty() && name[0] != '.') {
            names.push_back(std::move(name));
        }
    }
    return true;
}

// Records whose package list shares a token with `packages`.
void Filter(const std::string& packages, const std::vector<INIInfoForPatch>& from,
            std::vector<INIInfoForPatch>& to) {
    // The previous result is dropped first, so filtering again with other packages starts from the
    // full `from` list and not from an earlier selection.
    to.clear();
    std::list<std::string> wanted;
    GetTokens(packages, wanted);
    for (const INIInfoForPatch& record : from) {
        if (FindInList(record.Packages, wanted)) {
            to.push_back(record);
        }
    }
}

}  // namespace

void ReducedPackBuilder::SetUpdatesFolderUnix(std::string folder) {
    ScanUpdatesFolder(folder);
}

// Walks the tree depth first. A match ends only the loop over its own folder; the calling level
// goes on with its next entry, so a match found later replaces the path stored earlier.
void ReducedPackBuilder::ScanUpdatesFolder(const std::string& folder) {
    const size_t slash = folder.rfind('/');
    // For "/media/SP1" this gives "SP1", for a path without a slash the whole path. A path ending
    // in a slash gives an empty name, which does not count as an SP folder.
    const std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
    const bool spFolder = last.find("SP") != std::string::npos;
    std::vector<std::string> names;
    if (!ListNames(folder, names)) {
        m_errorText = "SetUpdatesFolderUnix: Unable to access dvd location[" + folder + "]";
        return;
    }
    const char* osName = GetOSNameFromId(m_osId);
    // Unix updates lie one level deeper, in a folder named after the OS, so the tail is "/" plus
    // that name; otherwise it stays empty. The null test is needed because a string cannot be
    // built from a null pointer.
    const std::string unixTail =
        IsUnix(m_osId) && osName != nullptr ? std::string("/") + osName : std::string();
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        // lstat reports a symbolic link as a link and not as its target, so linked folders fail
        // the directory test below and the recursion cannot run in a circle through them.
        if (::lstat(path.c_str(), &st) != 0) {
            m_errorText =
                "ReadAdditionalUpdateIniUnix: Unable to get stat for directory[" + path + "]";
            return;
        }
        if (!S_ISDIR(st.st_mode)) {
            continue;
        }
        // In "/media/SP1" on a Unix OS named "Linux", this stores "/media/SP1/Updates/Linux" and
        // lists "/media/SP1/servicepack.ini" as a file of the service pack.
        if (spFolder && name == "Updates") {
            m_spUpdatesFolder = folder + "/";
            if (IsUnix(m_osId)) {
                m_fileList.push_back(folder + "/" + "servicepack.ini");
            }
            m_spUpdatesFolder += "Updates" + unixTail;
            m_log.DebugLvl("SetUpdatesFolderUnix", 10, "strSPUpdatePath [%s]",
                           m_spUpdatesFolder.c_str());
            return;
        }
        // Reached for "Updates" only outside an SP folder, because the branch above has returned
        // for the others. The inner test on `last` merely selects the log text; the stored path is
        // built the same way in both cases.
        if (name == "Updates" && (last == "Updates" || !spFolder)) {
            m_additionalUpdatesFolder = folder + "/" + "Updates" + unixTail;
            if (last == "Updates") {
                m_log.DebugLvl("SetUpdatesFolderUnix", 10, "1. strUpdatePath [%s]",
                               m_additionalUpdatesFolder.c_str());
            } else {
                m_log.DebugLvl("SetUpdatesFolderUnix", 10, "2. strUpdatePath [%s]",
                               m_additionalUpdatesFolder.c_str());
            }
            return;
        }
        // A "Config" folder directly below an SP folder is not descended into; elsewhere it is
        // scanned like other folders.
        if (spFolder && name == "Config") {
            continue;
        }
        ScanUpdatesFolder(path);
    }
}

// Shared by both INI readers; `caller` serves only to name the reader in the error text. Records
// read before a failure stay in `records`.
bool ReducedPackBuilder::ReadUpdateInis(const std::string& folder, const char* caller,
                                        std::vector<INIInfoForPatch>& records) {
    std::vector<std::string> names;
    if (!ListNames(folder, names)) {
        m_errorText = std::string(caller) + ": Unable to open directory[" + folder + "]";
        return false;
    }
    QDUpdateCache cache(0, false);
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            m_errorText = std::string(caller) + ": Unable to get stat for directory[" + path + "]";
            return false;
        }
        if (!S_ISDIR(st.st_mode) || name == "Config") {
            continue;
        }
        INIInfoForPatch record;
        // A folder whose INI file does not read successfully is passed over without an error. The
        // patch name is then prefixed with the parent folder, turning it into a full path.
        if (cache.ReadUpdateINIFile(record, path, true, false, "")) {
            record.PatchName = folder + "/" + record.PatchName;
            records.push_back(std::move(record));
        }
    }
    return true;
}

bool ReducedPackBuilder::ReadSPUpdateIniUnix() {
    // Cleared before the folder test, so records of an earlier read do not survive a call that
    // finds no folder.
    m_spUpdates.clear();
    if (m_spUpdatesFolder.empty()) {
        return false;
    }
    return ReadUpdateInis(m_spUpdatesFolder, "ReadSPUpdateIniUnix", m_spUpdates);
}

bool ReducedPackBuilder::ReadAdditionalUpdateIniUnix() {
    m_additionalUpdates.clear();
    // No additional updates folder counts as success with an empty list, whereas the SP reader
    // returns false in the same situation.
    if (m_additionalUpdatesFolder.empty()) {
        return true;
    }
    return ReadUpdateInis(m_additionalUpdatesFolder, "ReadAdditionalUpdateIniUnix",
                          m_additionalUpdates);
}

bool ReducedPackBuilder::FilterSPUpdates(std::string packages) {
    Filter(packages, m_spUpdates, m_filteredSPUpdates);
    return true;
}

bool ReducedPackBuilder::FilterAdditionalUpdates(std::string packages) {
    Filter(packages, m_additionalUpdates, m_filteredAdditionalUpdates);
    return true;
}

void ReducedPackBuilder::GetFileListUnix(std::string folder) {
    std::vector<std::string> names;
    if (!ListNames(folder, names)) {
        m_errorText = "ReadAdditionalUpdateIniUnix: Unable to open directory[" + folder + "]";
        return;
    }
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            m_errorText =
                "ReadAdditionalUpdateIniUnix: Unable to get stat for directory[" + path + "]";
            return;
        }
        // Only direct entries are listed, with their full path; subfolders are neither listed nor
        // entered, and a symbolic link counts as a file here.
        if (!S_ISDIR(st.st_mode)) {
            m_fileList.push_back(path);
        }
    }
}
