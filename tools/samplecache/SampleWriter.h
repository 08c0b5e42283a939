// SampleWriter: what every kind of the generator writes through. It creates folders, writes files
// with their checksums into the manifest, derives names and pseudo-random content from the seed,
// and keeps the first failure.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "tools/samplecache/SampleCache.h"

namespace samplecache {

// A package of the sample content: its id and name, as update INI files name them.
struct SamplePackage {
    int id;
    const char* name;
};
inline constexpr SamplePackage kSamplePackages[] = {
    {1, "Base"}, {702, "FileSystemCore"}, {703, "FileSystem"}, {51, "MediaAgent"}};

// The management console's package, whose update binaries may be jars (consoleJars).
inline constexpr int kConsolePackageId = 1118;

// One file of an update or pack, as its install map lists it.
struct WrittenFile {
    std::string relative;  // below the unit's own folder
    std::string checksum;  // in the unit's OS form
    int packageId = 0;
};

class SampleWriter {
  public:
    SampleWriter(const SampleOptions& options, SampleManifest& manifest);
    SampleWriter(const SampleWriter&) = delete;
    SampleWriter& operator=(const SampleWriter&) = delete;

    const SampleOptions& Options() const { return m_options; }
    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    void Fail(const std::string& error);

    // Writes `bytes` to root/relative (folders created) and records it for `osId`. Returns the
    // checksum text in the form of the OS ("" after a failure).
    std::string WriteFile(const std::string& relative, const std::string& bytes, int osId);
    // A binary of Options().fileSize pseudo-random bytes, or of `size` bytes.
    std::string WriteBinary(const std::string& relative, int osId);
    std::string WriteBinary(const std::string& relative, int osId, uint64_t size);
    // Creates root/relative and its parents.
    void MakeFolder(const std::string& relative);
    void AddUnit(const std::string& kind, int releaseId, int osId, const std::string& sp,
                 const std::string& name, const std::string& path);
    // Takes another writer's manifest (written below root/prefix) into this one's, every path
    // prefixed.
    void Merge(const SampleManifest& other, const std::string& prefix);

    // The next pseudo-random number of the run.
    uint64_t Next();
    // An update name of the OS: <prefix>_<release>.0.0B<build>[-SP<sp>]_<id>, unique in the run.
    std::string UpdateName(int releaseId, int osId, const std::string& sp);

    // Writes one update folder `folder` (relative): its binaries, and its INI file at
    // folder/<iniName> unless iniName is empty. Returns the binaries written.
    std::vector<WrittenFile> WriteUpdateFolder(const std::string& folder, const std::string& name,
                                               int releaseId, int osId, const std::string& iniName);
    // The text of an update's INI file in the OS's key form.
    std::string UpdateIniText(const std::string& name, int releaseId, int osId,
                              const std::vector<int>& packageIds);

  private:
    void EnsureFolder(const std::string& relative);

    const SampleOptions& m_options;
    SampleManifest& m_manifest;
    std::string m_error;
    uint64_t m_state;
    int m_nextUpdateId = 1000;
    std::unordered_set<std::string> m_folders;  // folders known to exist, relative to the root
};

// Release name of a release id: "<id - 5>.0.0".
std::string ReleaseName(int releaseId);
// Build number that goes with a release id's version.
int BuildNumber(int releaseId);
// The text of a service pack's media version file in the family's form (Windows "version.txt",
// Unix "version"): service pack, transaction and revision, release and build of the release id.
std::string VersionFileText(bool unix, int releaseId, const std::string& sp,
                            const std::string& transactionId, const std::string& revision);
// OS name from the operating-system table.
std::string OSName(int osId);
bool IsUnixOS(int osId);

}  // namespace samplecache
