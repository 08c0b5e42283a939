// The removal of local appliance files that the Windows appliance configuration no longer lists:
// the clean-up behind CSoftwareRetrieval::cleanStaleLocalApplianceFiles.
//
// A folder is read one entry at a time and each entry is dealt with as it is read, so a listing
// that fails part-way has cleaned what came before the failure and ends the walk of that folder
// only (its parent goes on). Entries are examined without following links: a link is removed as
// a link and never walked, so it cannot lead the deletion outside the appliance folder. The
// partial copy of a listed file ("<file>.partial", see job/VerifiedFetch.h) is kept, so that the
// next fetch of that file resumes where the last one was cut off; the partial copy of a file no
// longer listed goes with it.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <set>
#include <string>

namespace nPatchDownload {

class IPatchEvent;

namespace appliance {

class CStaleApplianceFiles {
  public:
    // `keep` holds the full paths of the listed files; both must outlive the object.
    CStaleApplianceFiles(IPatchEvent& event, const std::set<std::string>& keep)
        : m_event(event), m_keep(keep) {}
    virtual ~CStaleApplianceFiles() = default;
    CStaleApplianceFiles(const CStaleApplianceFiles&) = delete;
    CStaleApplianceFiles& operator=(const CStaleApplianceFiles&) = delete;

    // Deletes, below `folder`, every file that is neither kept nor one of the appliance
    // configuration files, leaving folders named "Unix" alone. 0: the failures of a folder's
    // listing, of a stat or of a delete are logged and end or skip only what they concern.
    uint32_t Clean(const std::string& folder);

  protected:
    // The next entry of the listing of `folder`, "." and ".." passed over: 0 with `name`, or
    // with `end` at the end of the folder; else the errno value of the failed read.
    virtual int ReadEntry(DIR* dir, const std::string& folder, std::string& name, bool& end);

  private:
    // Whether the file at `path` (named `name`) stays: a configuration file, a listed file or the
    // partial copy of one.
    bool Keeps(const std::string& path, const std::string& name);
    // Deals with one entry of a folder being walked; a nested walk's status.
    uint32_t CleanEntry(const std::string& folder, const std::string& name);
    void Delete(const std::string& path);

    IPatchEvent& m_event;
    const std::set<std::string>& m_keep;
};

}  // namespace appliance
}  // namespace nPatchDownload
