// The steps of one install-media file-set computation (QDPackageCache::
// ComputeQDMediaForRemoteActivity, which calls them in order): the selection closed over the
// dependencies the package description declares, the binaries of the closure for the binary set,
// the ThirdParty binaries it reaches under the OEM rules, the binary description's own files and,
// for Unix, the media's root files.
//
// One object serves one computation on its caller's stack and is used by one thread. It refers to
// the package cache it is given, whose loaded descriptions must stay unchanged while it lives; it
// holds pointers into them and into its own records, so it is neither copied nor moved.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesPackages.h"
#include "src/packages/PackageDepEntry.h"

class QDPackageCache;
class EvDebug;

namespace packages {

class MediaFileSet {
  public:
    // `cacheRoot`, when not null, is the folder probed for OEM files; it must outlive the object.
    MediaFileSet(QDPackageCache& cache, int osId, int bsId, const std::string* cacheRoot);
    MediaFileSet(const MediaFileSet&) = delete;
    MediaFileSet& operator=(const MediaFileSet&) = delete;

    // SkipDownload filtering stays on unless the machine is the central server (bit 0 of the
    // platform type) and "UpdateFlags"/"nIgnoreSkipDownload" is set and not 0.
    bool SkipDownloadFilteringOn() const;
    // Logs the selection as it was given, with the OS and binary-set ids of the call.
    void LogInput(const std::vector<uint32_t>& pkgIds) const;
    // The packages whose SkipDownload flag is set: neither roots nor followed as dependencies.
    void ReadSkipSet(bool filteringOn);
    // The own packages of the binary set and their dependencies (ThirdParty ones included), one
    // dependency-map entry per id; the entry of package 1902 is ignored.
    void ReadOwnPackages();
    // The ThirdParty packages that are not own packages, and their dependencies.
    void ReadThirdPartyPackages();
    // Logs the dependency map (detailed logging only).
    void LogDependencyMap() const;
    // Closes the selection (every own package when it is empty) into the own and ThirdParty
    // sets. False, with the reason appended to the cache's error text, on a dependency loop.
    bool CloseSelection(const std::vector<uint32_t>& pkgIds);
    // Appends to the selection, in ascending order, the own packages the closure added.
    void ExtendSelection(std::vector<uint32_t>& pkgIds) const;
    // When the closure reached a ThirdParty package and the cache has no OEM id yet, reads it
    // from the setting "nCurrentOEMId" (unnamed section); the cache keeps it for later calls.
    void ReadOemId();
    // The binaries of the closure for the binary set, and of the ThirdParty packages it reached,
    // into the media set (by relative path, the first inserted staying). False when the binary
    // description has no binary sets, names a path outside the media, or gives no file.
    bool CollectBinaries();
    // "BinaryInfo.xml" (its description's text as checksum) and "BinaryInfo.xml.description"
    // (its computed checksum) into the media set. False when the description cannot be read.
    bool AddBinaryDescriptionFiles();
    // Appends the media set, in relative-path order, to `mediaFiles`: each path once, nothing
    // under "ThirdParty\MSSQL\", no nameless record; on Unix with the platform name in front.
    void AppendMediaSet(std::vector<UpdatePatches::BinaryV11>& mediaFiles) const;
    // Appends the Unix media's root files ("pkg.xml" with its description's text as checksum,
    // after "pkg.xml.description"). False when a root file lies outside the media or the
    // description of "pkg.xml" cannot be read; what was appended stays.
    bool AppendUnixRootFiles(std::vector<UpdatePatches::BinaryV11>& mediaFiles);

  private:
    void InsertBinaries(const CNMessageBase& package, bool oemRule);
    bool KeepOemBinary(const std::string& rel) const;

    QDPackageCache& m_cache;
    EvDebug& m_log;
    const long m_job;
    const int m_osId;
    const int m_givenBsId;  // as the caller passed it, for the log
    const int m_bsId;       // the OS id for Windows
    const bool m_unix;
    const std::string* const m_cacheRoot;
    const UpdatePatches::PackageDetails& m_details;

    std::set<uint32_t> m_skip;
    PackageDepMap m_dependencies;
    bool m_hasDescriptionLists = false;  // a package or ThirdParty list was read
    std::set<uint32_t> m_own;
    std::set<uint32_t> m_thirdParty;

    std::string m_binaryRoot;  // where the binary description's paths lie
    bool m_hostile = false;    // a path outside the media was met
    // The media set: records by relative path in byte-wise order (the order isBinaryV11LessThan
    // gives). It points into the binary description and the two records below.
    std::map<std::string, const CNMessageBase*> m_mediaSet;
    UpdatePatches::BinaryV11 m_xmlRecord;
    UpdatePatches::BinaryV11 m_descriptionRecord;
};

}  // namespace packages
