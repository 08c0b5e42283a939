// upd-samplecache: writes a sample software cache for tests, benches and the demo (see
// SampleCache.h for the kinds and how to add one).
#include <sys/stat.h>
#include <boost/program_options.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/samplecache/ClientFolder.h"
#include "tools/samplecache/SampleCache.h"
#include "tools/samplecache/SampleKinds.h"
#include "tools/samplecache/SampleMutation.h"
#include "tools/samplecache/media/SampleMedia.h"

namespace po = boost::program_options;

namespace {

// Splits on commas and drops empty items, so "1,,3" gives 1 and 3, while "" and "," both give an
// empty list; that is how --sp "," asks for no service packs. std::stoi throws on an item that
// does not start with a number or does not fit an int; main turns such an exception from its own
// calls into a usage error.
std::vector<int> ParseInts(const std::string& text) {
    std::vector<int> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (!item.empty()) {
            values.push_back(std::stoi(item));
        }
    }
    return values;
}

// Comma-separated marks, empty ones kept in their place; a mark may not leave its folder name.
std::vector<std::string> SplitMarks(const std::string& text) {
    // The position of a mark matters: WriteLayout16 appends mark i to the name of loose update i
    // of each OS, and updates beyond the end of the list keep their plain names.
    std::vector<std::string> marks;
    // Without this return the comma added below would turn an empty text into one empty mark
    // instead of no marks.
    if (text.empty())
        return marks;
    // std::getline yields no last item for a text that ends in its delimiter, so "a," alone would
    // lose its trailing empty mark. With the extra comma "a," becomes "a,," and gives "a" and "",
    // and ",-HotFix-1,_PreRelease" gives "", "-HotFix-1" and "_PreRelease".
    std::stringstream in(text + ",");
    std::string item;
    while (std::getline(in, item, ',')) {
        // The mark becomes part of a folder name, so a '/' would shift the update to another level
        // of the tree. The exception reaches the handler in main before a file is written.
        if (item.find('/') != std::string::npos || item == "." || item == "..")
            throw std::invalid_argument("a loose-update mark may not hold '/' or be '.' or '..'");
        marks.push_back(item);
    }
    return marks;
}

// Comma-separated items, empty ones dropped.
std::vector<std::string> SplitList(const std::string& text) {
    // Order and duplicates are kept and the items are not checked here, so an unknown fault name
    // passes through to the sample options unchanged.
    std::vector<std::string> items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            items.push_back(item);
    return items;
}

// Goes to standard output for --help and to standard error after a usage error, so the caller
// chooses the stream. The options part is printed from the declarations themselves, defaults
// included.
void Help(std::ostream& out, const po::options_description& options) {
    out << "usage: upd-samplecache --root DIR [options]   (or --media DIR alone, or\n"
           "       --mutate-folder DIR --mutate SEED)\n"
           "Writes a realistic software cache below DIR, the same bytes for the same options\n"
           "and seed, with every checksum text and .description file in the cache's own forms\n"
           "(Windows OS ids 1-4: the CRC-32 in decimal; Unix ids: \"0x%08x\" of its complement).\n"
           "Nothing outside DIR is written and nothing is deleted (but by a mutation).\n\n"
           "kinds (--kind, repeatable; default all three):\n";
    // The list of kinds comes from the same table that registers them, so a new row in
    // kSampleKinds appears here without a change to this function.
    for (const samplecache::SampleKind& kind : samplecache::kSampleKinds) {
        out << "  " << kind.name << "  " << kind.summary << "\n";
    }
    out << "\n"
        << options
        << "\nThe manifest (--manifest) lists every unit (\"unit kind release os sp name path\")\n"
           "and every file (\"file path size os crc32 checksum\"), tab-separated.\n\n"
           "Adding a kind: write tools/samplecache/<Kind>.cpp with a writer function that\n"
           "writes through SampleWriter, declare it in SampleKinds.h and add a row to\n"
           "kSampleKinds there, and list the file in tools/CMakeLists.txt.\n";
}

// Install media below `root` (nothing when empty), with a line saying what was written.
bool WriteMedia(const std::string& root, const samplemedia::SampleMediaOptions& options,
                std::string& error) {
    // An empty root counts as success, which lets WriteCache call this for both media roots
    // without asking first whether either option was given.
    if (root.empty()) {
        return true;
    }
    // This manifest serves the two counts printed below; the text written for --manifest comes
    // from the separate cache manifest in WriteCache.
    samplemedia::SampleMediaManifest manifest;
    if (!samplemedia::WriteSampleMedia(root, options, manifest, error)) {
        return false;
    }
    std::printf("%zu media files, %zu packages written below %s\n", manifest.files.size(),
                manifest.packageIds.size(), root.c_str());
    return true;
}

// Takes the options by value on purpose: the two faults are set on a copy, so the options held in
// CommandLine still describe intact media, whatever the order in which the two kinds of media are
// written.
bool WriteBrokenMedia(const std::string& root, samplemedia::SampleMediaOptions options,
                      std::string& error) {
    options.dependencyLoop = true;
    options.hostilePath = true;
    return WriteMedia(root, options, error);
}

// Prints one line per path to standard output, first the removed files, then the changed and then
// the added ones, in the order the report holds them.
void PrintMutation(const samplecache::MutationReport& report) {
    for (const auto& path : report.removed) std::printf("mutated: removed %s\n", path.c_str());
    for (const auto& path : report.changed) std::printf("mutated: changed %s\n", path.c_str());
    for (const auto& path : report.added) std::printf("mutated: added %s\n", path.c_str());
}

// What the command line asks for.
struct CommandLine {
    // Options with a plain value are bound straight into this struct. The comma-separated ones are
    // first held as text in the strings below, and are parsed into it after the command line has
    // been read.
    samplecache::SampleOptions o;
    std::string manifestPath;
    // The initial texts here are also passed to default_value in DeclareOptions, so a changed
    // default needs an edit in this one place and the help text follows it.
    std::string osIds = "1,3,16,22";
    std::string spVersions = "9,10";
    std::string looseMarks;
    std::string listFaults;
    std::string binarySets;
    std::string packBinarySets;
    std::string packageIds;
    // Stays empty unless --kind is given, which WriteCache takes as a request to keep the kinds
    // SampleOptions starts with.
    std::vector<std::string> kinds;
    std::string mediaRoot;
    std::string brokenMediaRoot;
    samplemedia::SampleMediaOptions media;
    samplecache::MutationOptions mutation;
    std::string mutateFolder;
    std::string clientFolder;
    std::string clientPackages = "702";
    samplecache::ClientFolderOptions client;
};

// The options, each bound to its place in `c`.
void DeclareOptions(po::options_description& desc, CommandLine& c) {
    // Each po::value keeps a pointer into `c` that po::notify writes through, so `c` must stay in
    // place until then. An option without default_value leaves its field as it was and is absent
    // from the variables map unless given. The code relies on this for "mutate": with a default,
    // vm.count("mutate") would be 1 on every run and every cache written would be mutated.
    desc.add_options()("help,h", "this text")("root", po::value(&c.o.root), "the cache folder")(
        "kind", po::value(&c.kinds), "a kind to write (repeatable)")(
        "seed", po::value(&c.o.seed)->default_value(1), "seed of names, ids and content")(
        "old-release", po::value(&c.o.oldReleaseId)->default_value(14),
        "release id of kind 14 (1..14)")("new-release",
                                         po::value(&c.o.newReleaseId)->default_value(16),
                                         "release id of kind 16 (16 and above)")(
        "os", po::value(&c.osIds)->default_value(c.osIds), "OS ids, comma-separated")(
        "sp", po::value(&c.spVersions)->default_value(c.spVersions),
        "service-pack majors, comma-separated; every one is written (\",\": none)")(
        "updates", po::value(&c.o.updatesPerOS)->default_value(3), "loose updates per OS")(
        "sp-updates", po::value(&c.o.spUpdatesPerOS)->default_value(3),
        "updates per service pack and OS")(
        "files", po::value(&c.o.filesPerUpdate)->default_value(2), "binaries per update")(
        "file-size", po::value(&c.o.fileSize)->default_value(256), "bytes per binary")(
        "cu-packs", po::value(&c.o.cuPacks)->default_value(1),
        "cumulative update packs per OS (kind 16)")("stray", po::bool_switch(&c.o.strayFiles),
                                                    "add entries the cache readers must pass over")(
        "pack-descriptions", po::value(&c.o.packDescriptions)->default_value(0),
        "kind 16: 0 XML stubs, 1 packs described by MaintenanceReleasesInfo.xml and "
        "CUConfiguration.xml, 2 by CUConfiguration.xml only")(
        "staging", po::bool_switch(&c.o.staging), "kind 16fixed: write below QDMedia-Staging")(
        "install-maps", po::bool_switch(&c.o.installMaps),
        "kind 15: also write install maps, installer files and update packs")(
        "binary-sets", po::value(&c.binarySets),
        "binary-set ids every install map lists, comma-separated (default: the OS id)")(
        "pack-binary-sets", po::value(&c.packBinarySets),
        "binary-set ids the update packs' maps list, comma-separated (default: as --binary-sets)")(
        "packages", po::value(&c.packageIds),
        "package ids of the update binaries in turn, comma-separated (default: 1,702,703,51)")(
        "console-jars", po::bool_switch(&c.o.consoleJars),
        "the binaries of package 1118 are the console's jars (BinaryPayload/console<i>.jar)")(
        "side-by-side", po::bool_switch(&c.o.fixedSideBySide),
        "kind 16fixed: the same c.media in their side-by-side place, as a converted cache holds "
        "them")("stale-hotfixes", po::value(&c.o.staleHotfixes),
                "kind 16fixed: hotfix folders per OS of the service pack below the written one")(
        "common-file-size", po::value(&c.o.commonFileSize),
        "kind 16fixed: bytes of a loose file (CommonMedia.bin) in each family folder")(
        "loose-update-marks", po::value(&c.looseMarks),
        "texts appended to the names of the loose updates of each OS in turn, comma-separated "
        "(kind 16; e.g. ,-HotFix-1,_PreRelease)")(
        "list-faults", po::value(&c.listFaults),
        "kinds downloadlists and downloadsite: faults of the list files, comma-separated (crlf, "
        "unknown-os, duplicates, escape; downloadsite: escape, bad-checksums)")(
        "site-cache", po::bool_switch(&c.o.siteCache),
        "kind downloadsite: also write at the root the cache a complete download leaves")(
        "site-appliance", po::bool_switch(&c.o.siteAppliance),
        "kind downloadsite: also publish the appliance folder (QDAppliance) on the site")(
        "site-sizes", po::bool_switch(&c.o.siteSizes),
        "kind downloadsite: the c.media file lists give each file's size")(
        "manifest", po::value(&c.manifestPath), "write the manifest to this file")(
        "media", po::value(&c.mediaRoot),
        "also write install c.media (package descriptions) below DIR")(
        "media-packages", po::value(&c.media.extraPackages)->default_value(4),
        "generated packages of the c.media beyond the fixed graph")(
        "media-payloads", po::bool_switch(&c.media.binaryPayloads),
        "the c.media also hold the Windows install payloads (BinaryPayload32, BinaryPayload)")(
        "media-broken", po::value(&c.brokenMediaRoot),
        "write the broken c.media fixture (a dependency loop, a path leaving the c.media) below "
        "DIR")("mutate", po::value(&c.mutation.seed),
               "then mutate the cache as a remote cache out of step: remove, change and add files "
               "chosen from this seed (the manifest describes the cache before)")(
        "mutate-folder", po::value(&c.mutateFolder),
        "instead of writing a cache, mutate the files already below this folder (a payload "
        "folder of a synced remote cache); needs --mutate")(
        "mutate-removed", po::value(&c.mutation.removed)->default_value(c.mutation.removed),
        "files the c.mutation removes")(
        "mutate-changed", po::value(&c.mutation.changed)->default_value(c.mutation.changed),
        "files whose bytes the c.mutation changes")(
        "mutate-added", po::value(&c.mutation.added)->default_value(c.mutation.added),
        "files the c.mutation adds")(
        "client-folder", po::value(&c.clientFolder),
        "instead of a cache, write a client's installation below DIR (ClientFolder.h): its "
        "packages, their service pack and installed updates")(
        "client-packages", po::value(&c.clientPackages)->default_value(c.clientPackages),
        "the client's package ids, comma-separated")(
        "client-sp", po::value(&c.client.servicePack)->default_value(c.client.servicePack),
        "the service pack of every package")(
        "client-updates", po::value(&c.client.updates)->default_value(c.client.updates),
        "updates installed on every package (ids 11, 12, ...)")(
        "client-installed-at",
        po::value(&c.client.installedAt)->default_value(c.client.installedAt),
        "base time: update k was installed k days later");
    // A second add_options call extends the same description, so these two are parsed and listed
    // in the help like the ones above.
    desc.add_options()("bare-families", po::bool_switch(&c.o.bareFamilies),
                       "kind 16fixed: also write a family folder no OS of --os falls in, holding "
                       "no OS folder")("bare-family-file", po::value(&c.o.bareFamilyFile),
                                       "kind 16fixed: with --bare-families, a small loose file "
                                       "of this name in each such folder");
}

// --client-folder: a client's installation instead of a cache.
int WriteClient(CommandLine& c) {
    std::string error;
    c.client.packageIds = ParseInts(c.clientPackages);
    // The binaries of a client folder take their size from --file-size too, so that option governs
    // both the cache and the client installation.
    c.client.fileSize = c.o.fileSize;
    if (!samplecache::WriteClientFolder(c.clientFolder, c.client, error)) {
        std::cerr << "upd-samplecache: " << error << "\n";
        return 1;
    }
    std::printf("client folder with %zu package(s), %d update(s) each written below %s\n",
                c.client.packageIds.size(), c.client.updates, c.clientFolder.c_str());
    return 0;
}

// --mutate-folder: the files below a folder mutated instead of a cache written.
int MutateFolderOnly(CommandLine& c, const po::variables_map& vm) {
    // Tests whether the option is present and not its value, so a seed of 0 is accepted. A missing
    // option ends with code 2, as other usage errors do, while a mutation that fails ends with 1.
    if (vm.count("mutate") == 0) {
        std::cerr << "upd-samplecache: --mutate-folder needs --mutate\n";
        return 2;
    }
    std::string error;
    samplecache::MutationReport report;
    if (!samplecache::MutateFolder(c.mutateFolder, c.mutation, report, error)) {
        std::cerr << "upd-samplecache: " << error << "\n";
        return 1;
    }
    PrintMutation(report);
    return 0;
}

// The media and the cache the options ask for.
int WriteCache(CommandLine& c, const po::variables_map& vm, const po::options_description& desc) {
    // At least one place to write to is needed; options such as --manifest or --mutate do not
    // count, as they act on a cache that --root places.
    if (c.o.root.empty() && c.mediaRoot.empty() && c.brokenMediaRoot.empty()) {
        Help(std::cerr, desc);
        return 2;
    }
    if (!c.kinds.empty()) {
        c.o.kinds = c.kinds;
    }
    std::string error;
    // Media come first and need no cache root. The || stops at the first failure, so the broken
    // fixture is not attempted once the intact media have failed, and `error` holds the message of
    // the call that failed.
    if (!WriteMedia(c.mediaRoot, c.media, error) ||
        !WriteBrokenMedia(c.brokenMediaRoot, c.media, error)) {
        std::cerr << "upd-samplecache: " << error << "\n";
        return 1;
    }
    // With media alone the run ends here, so --manifest and --mutate have no effect without
    // --root.
    if (c.o.root.empty()) {
        return 0;
    }
    // Filled by GenerateSampleCache and then used three times: for the manifest file, for the
    // counts printed, and by MutateSampleCache, which is handed it along with the root.
    samplecache::SampleManifest manifest;
    if (!samplecache::GenerateSampleCache(c.o, manifest, error)) {
        std::cerr << "upd-samplecache: " << error << "\n";
        return 1;
    }
    if (!c.manifestPath.empty()) {
        // Binary mode keeps the line ends as ToText gives them, on every platform.
        std::ofstream out(c.manifestPath, std::ios::binary);
        out << manifest.ToText();
        // One test covers the whole write: a failed open leaves the stream in a failed state, the
        // output above is then skipped, and flush returns the stream still failed. Flushing also
        // brings out errors that buffered output would hide until the file is closed.
        if (!out.flush()) {
            std::cerr << "upd-samplecache: cannot write " << c.manifestPath << "\n";
            return 1;
        }
    }
    std::printf("%zu files, %zu units written below %s\n", manifest.files.size(),
                manifest.units.size(), c.o.root.c_str());
    // Mutation must stay after the manifest has been written, because the manifest describes the
    // cache before it. A manifest that cannot be written therefore also leaves the cache
    // unmutated.
    if (vm.count("mutate") != 0) {
        samplecache::MutationReport report;
        if (!samplecache::MutateSampleCache(c.o.root, manifest, c.mutation, report, error)) {
            std::cerr << "upd-samplecache: " << error << "\n";
            return 1;
        }
        PrintMutation(report);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The generated files have fixed modes, whatever the caller's umask: 0644 for files and 0755
    // for folders, so that a cache made under umask 000 is not writable by everyone (a remote
    // cache copies what it finds, modes included).
    ::umask(022);
    // Holds the targets of the bound options, so it is declared before the description and lives
    // until main returns.
    CommandLine c;
    po::options_description desc("options");
    DeclareOptions(desc, c);
    po::variables_map vm;
    try {
        // Storing fills `vm` alone; the fields of `c` get their values in notify. The list texts
        // can therefore be parsed only after both calls, and parsing them earlier would see the
        // initial texts instead of the user's.
        po::store(po::parse_command_line(argc, argv, desc), vm);
        po::notify(vm);
        c.o.osIds = ParseInts(c.osIds);
        c.o.spVersions = ParseInts(c.spVersions);
        c.o.looseUpdateMarks = SplitMarks(c.looseMarks);
        c.o.listFaults = SplitList(c.listFaults);
        // The three id lists have no default text, so an option left out gives an empty list,
        // which stands for the default named in its help text.
        c.o.binarySetIds = ParseInts(c.binarySets);
        c.o.packBinarySetIds = ParseInts(c.packBinarySets);
        c.o.packageIds = ParseInts(c.packageIds);
        // WriteLayout16Fixed joins this name to the family folder with a '/'. An empty name passes
        // the check and is meaningful: the bare family folder is then made without a file in it.
        const std::string& bare = c.o.bareFamilyFile;
        if (bare.find('/') != std::string::npos || bare == "." || bare == "..")
            throw std::invalid_argument(
                "--bare-family-file names a file of the family folder: "
                "no '/', not '.' or '..'");
    } catch (const std::exception& e) {
        // Unknown options, malformed values, bad numbers and rejected marks all end here with code
        // 2, before anything has been written.
        std::cerr << "upd-samplecache: " << e.what() << "\n";
        Help(std::cerr, desc);
        return 2;
    }
    // Asked after the parsing, so a command line that holds --help and also a malformed option
    // reports the error instead.
    if (vm.count("help")) {
        Help(std::cout, desc);
        return 0;
    }
    // The modes exclude each other and the first match wins: a client folder, then a folder
    // mutation, then media and cache. With --client-folder, for example, a --root given as well is
    // not written to.
    if (!c.clientFolder.empty())
        return WriteClient(c);
    if (!c.mutateFolder.empty())
        return MutateFolderOnly(c, vm);
    return WriteCache(c, vm, desc);
}
