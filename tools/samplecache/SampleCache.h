// The sample-cache generator: writes realistic software caches for tests, benches and the demo,
// the same bytes for the same options and seed. The program upd-samplecache (main.cpp) is a thin
// command line over this library; tests link the library (target upd_samplecache) and call
// GenerateSampleCache directly.
//
// Kinds. Each kind of content is one file of kinds/ with one writer function:
//   Layout14.cpp       "14"  releases with ids 1..14: QDUpdates/<rel>/<OS folder>/ServicePacks/
//                            SP<v>/Updates[/<Unix OS>] and QDUpdates/<rel>/<OS folder>/Updates
//                            [/<Unix OS>], the Unix systems grouped under "Unix"
//   Layout15.cpp       "15"  release id 15: QDUpdates/<rel>/<OS>/ServicePacks/SP<v> with
//                            Config/Updates.txt, servicepack.ini and UpdateINI/<update>.ini, and
//                            QDUpdates/<rel>/<OS>/Updates/<update>; with installMaps also the
//                            install maps, installer files and packs of an install-map cache
//   Layout16.cpp       "16"  release ids 16 and above, service packs side by side under
//                            QDMedia/<rel>/SP<v>_<txn>_R<rev>: version files, payloads, loose
//                            updates, cumulative update packs, installer files, install maps
//   Layout16Fixed.cpp  "16fixed"  release ids 16 and above at fixed paths: one service pack per
//                            family folder QDMedia/<rel>/<family> (QDMedia-Staging with staging;
//                            with fixedSideBySide the same media where a conversion puts them)
//   DownloadLists.cpp  "downloadlists"  the maintenance-release pack list, pack files and hotfix
//                            list a download source publishes, with the files they name
//   DownloadSite.cpp   "downloadsite"  a whole download source below DownloadSite (media, media
//                            file lists, pack list, hotfix list and hotfixes), and with
//                            siteCache the cache a complete download from it leaves
//   ChecksumFiles.cpp        checksum texts, ".description" files and updatesChecksum.txt, shared
//                            by the kinds (in this folder, as the rest below)
//   MappedUnits.cpp          updates, packs and installer files with their install maps, shared
//                            by the kinds "16" and "15" (installMaps)
// How to add a kind (install media, say):
//   1. write tools/samplecache/kinds/<Kind>.cpp with a function `void Write<Kind>(SampleWriter&)`
//      that writes through SampleWriter (so that every file lands in the manifest with its
//      checksums),
//   2. declare it in SampleKinds.h and add one row {name, summary, function} to kSampleKinds
//      there; the command line and --help pick it up from that table,
//   3. add the file to tools/CMakeLists.txt and any options it needs to SampleOptions (and to
//      main.cpp's option list), and describe it in the README's cache layout section.
//
// Library contract: the caller fills the operating-system table first (SetOSTypesInfo); the
// generator reads names from it and nothing else of the library. It writes nothing outside
// `root`, and never deletes anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace samplecache {

// What to write. Counts of 0 are allowed (an empty updates folder is not created).
struct SampleOptions {
    std::string root;   // the cache folder; created when missing
    uint64_t seed = 1;  // content and transaction ids follow from it
    std::vector<std::string> kinds{"14", "15", "16"};
    int oldReleaseId = 14;                 // release id of kind "14" (1..14)
    int newReleaseId = 16;                 // release id of kind "16" (16 and above)
    std::vector<int> osIds{1, 3, 16, 22};  // OS ids written (0 and 5 are never written)
    std::vector<int> spVersions{9, 10};    // service-pack majors; every one is written
    int updatesPerOS = 3;                  // additional (loose) updates per OS and release
    int spUpdatesPerOS = 3;                // updates per service pack
    int filesPerUpdate = 2;                // binaries per update
    int fileSize = 256;                    // bytes per binary
    int cuPacks = 1;                       // cumulative update packs per OS (kind "16")
    bool strayFiles = false;               // add entries the readers must pass over
    bool packUpdateIni = false;  // kind "16": each pack lists its updates in UpdateINI/<update>.ini
    // Kind "16": how a cumulative update pack describes itself (see PackDescriptions).
    int packDescriptions = kPackXmlStubs;
    bool staging = false;  // kind "16fixed": write the staging mirror (QDMedia-Staging)
    // Kind "16fixed": write the same media where the side-by-side layout puts that service pack
    // (QDMedia/<rel>/SP<v>_<txn>_R<rev>/<family>), as a conversion of the fixed layout leaves them.
    bool fixedSideBySide = false;
    // Kind "16fixed": hotfix folders per OS named for the service pack below the written one
    // ("<OS>_<rel>B<build>-SP<v-1>_<n>"), which a conversion drops; not written side by side.
    int staleHotfixes = 0;
    // Kind "16fixed": bytes of a loose file of pseudo-random content in each family folder,
    // <family>/CommonMedia.bin (0: none), as the common files of a family are; side by side in
    // the service pack's family folder.
    int64_t commonFileSize = 0;
    // Kind "16fixed": a family folder that no written OS falls in is still written, holding no OS
    // folder (as an old install may leave one): empty, or with a small loose file of this name
    // when bareFamilyFile is set. Not written side by side (a conversion carries nothing of it).
    bool bareFamilies = false;
    std::string bareFamilyFile;

    // packDescriptions: XML stubs that name no pack version; MaintenanceReleasesInfo.xml and
    // CUConfiguration.xml both describing the pack in "[KEY]=value" lines ("[CUVersion]=<n>"), as
    // the pack's installer reads them; or only CUConfiguration.xml, so described, as packs made
    // before the maintenance-release description.
    static constexpr int kPackXmlStubs = 0;
    static constexpr int kPackDescribed = 1;
    static constexpr int kPackConfigurationOnly = 2;
    // Kind "16": the i-th loose update of each OS gets the i-th mark appended to its name (such as
    // "-HotFix-1" or "_PreRelease"); updates beyond the list and empty marks keep plain names.
    std::vector<std::string> looseUpdateMarks;
    // Kind "downloadlists": faults the list files carry ("crlf", "unknown-os", "duplicates",
    // "escape"; DownloadLists.cpp says what each adds). Kind "downloadsite": "escape" and
    // "bad-checksums" (DownloadSite.cpp).
    std::vector<std::string> listFaults;
    // Kind "downloadsite": also write, at the root, the cache that a complete download from the
    // site leaves.
    bool siteCache = false;
    // Kind "downloadsite": also publish the appliance folder (kind "appliance"'s content) below
    // DownloadSite/QDAppliance; the cache a complete download leaves does not include it.
    bool siteAppliance = false;
    // Kind "downloadsite": the media file lists give each file's size as well as its checksum.
    bool siteSizes = false;
    // Kind "15": also write what the file lists of an install-map cache read: each service
    // pack's Config/ServicePackFileInstallMap.xml (its updates' binaries named below the service
    // pack's folder), each loose update's Config/UpdateFileInstallMap.xml and updatesChecksum.txt,
    // Installer/setup<i> with InstallFileCheckSum.xml, and `cuPacks` packs CU<n> in the OS folder.
    bool installMaps = false;
    // The binary sets each install map lists, every one holding all of the unit's binaries (empty:
    // the OS id alone); packBinarySetIds the same for the cumulative update packs' maps and their
    // updates' maps (empty: as binarySetIds).
    std::vector<int> binarySetIds;
    std::vector<int> packBinarySetIds;
    // The packages that update binaries belong to, in turn, each in a folder "Package<id>"
    // (empty: the sample packages 1, 702, 703 and 51 with their names).
    std::vector<int> packageIds;
    // The binaries of package 1118 (the management console) are its jars,
    // "BinaryPayload/console<i>.jar", as the console's updates carry them.
    bool consoleJars = false;
};

// One file written, relative to the root ("/" separated).
struct ManifestFile {
    std::string path;
    uint64_t size = 0;
    int osId = 0;          // the OS the file belongs to (selects the checksum form)
    uint32_t crc32 = 0;    // the standard CRC-32 of its bytes
    std::string checksum;  // its checksum text in the form of its OS
};

// One service pack, update or pack written.
struct ManifestUnit {
    std::string kind;  // "sp", "spupdate", "update", "cu", "cuupdate"
    int releaseId = 0;
    int osId = 0;
    std::string sp;    // short service-pack text ("10"); empty for none
    std::string name;  // update or pack name; the SP folder name for "sp" (kinds "16" and
                       // "16fixed": "SP<v>_<txn>_R<rev>", the version its version file names)
    std::string path;  // its folder, relative to the root
};

struct SampleManifest {
    uint64_t seed = 0;
    std::vector<ManifestFile> files;
    std::vector<ManifestUnit> units;

    // The units of one kind, release and OS in the order written.
    std::vector<std::string> Names(const std::string& kind, int releaseId, int osId) const;
    // Plain text, one record a line, tab-separated:
    //   "# upd-samplecache manifest 1 seed <n>"
    //   "unit <kind> <release id> <OS id> <sp> <name> <path>"  (an empty sp is written "-")
    //   "file <path> <size> <OS id> <crc32 decimal> <checksum text>"
    std::string ToText() const;
};

// Writes the cache. False, with `error` set, when a kind is unknown, an option is out of range
// or a file cannot be written; what was written before stays.
bool GenerateSampleCache(const SampleOptions& options, SampleManifest& manifest,
                         std::string& error);

}  // namespace samplecache
