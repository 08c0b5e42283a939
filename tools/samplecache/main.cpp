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
    std::vector<std::string> marks;
    if (text.empty())
        return marks;
    std::stringstream in(text + ",");
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.find('/') != std::string::npos || item == "." || item == "..")
            throw std::invalid_argument("a loose-update mark may not hold '/' or be '.' or '..'");
        marks.push_back(item);
    }
    return marks;
}

// Comma-separated items, empty ones dropped.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            items.push_back(item);
    return items;
}

void Help(std::ostream& out, const po::options_description& options) {
    out << "usage: upd-samplecache --root DIR [options]   (or --media DIR alone, or\n"
           "       --mutate-folder DIR --mutate SEED)\n"
           "Writes a realistic software cache below DIR, the same bytes for the same options\n"
           "and seed, with every checksum text and .description file in the cache's own forms\n"
           "(Windows OS ids 1-4: the CRC-32 in decimal; Unix ids: \"0x%08x\" of its complement).\n"
           "Nothing outside DIR is written and nothing is deleted (but by a mutation).\n\n"
           "kinds (--kind, repeatable; default all three):\n";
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
    if (root.empty()) {
        return true;
    }
    samplemedia::SampleMediaManifest manifest;
    if (!samplemedia::WriteSampleMedia(root, options, manifest, error)) {
        return false;
    }
    std::printf("%zu media files, %zu packages written below %s\n", manifest.files.size(),
                manifest.packageIds.size(), root.c_str());
    return true;
}

bool WriteBrokenMedia(const std::string& root, samplemedia::SampleMediaOptions options,
                      std::string& error) {
    options.dependencyLoop = true;
    options.hostilePath = true;
    return WriteMedia(root, options, error);
}

void PrintMutation(const samplecache::MutationReport& report) {
    for (const auto& path : report.removed) std::printf("mutated: removed %s\n", path.c_str());
    for (const auto& path : report.changed) std::printf("mutated: changed %s\n", path.c_str());
    for (const auto& path : report.added) std::printf("mutated: added %s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // The generated files have fixed modes, whatever the caller's umask: 0644 for files and 0755
    // for folders, so that a cache made under umask 000 is not writable by everyone (a remote
    // cache copies what it finds, modes included).
    ::umask(022);
    samplecache::SampleOptions o;
    std::string manifestPath;
    std::string osIds = "1,3,16,22";
    std::string spVersions = "9,10";
    std::string looseMarks;
    std::string listFaults;
    std::string binarySets;
    std::string packBinarySets;
    std::string packageIds;
    std::vector<std::string> kinds;
    std::string mediaRoot;
    std::string brokenMediaRoot;
    samplemedia::SampleMediaOptions media;
    samplecache::MutationOptions mutation;
    std::string mutateFolder;
    std::string clientFolder;
    std::string clientPackages = "702";
    samplecache::ClientFolderOptions client;
    po::options_description desc("options");
    desc.add_options()("help,h", "this text")("root", po::value(&o.root), "the cache folder")(
        "kind", po::value(&kinds), "a kind to write (repeatable)")(
        "seed", po::value(&o.seed)->default_value(1), "seed of names, ids and content")(
        "old-release", po::value(&o.oldReleaseId)->default_value(14),
        "release id of kind 14 (1..14)")("new-release",
                                         po::value(&o.newReleaseId)->default_value(16),
                                         "release id of kind 16 (16 and above)")(
        "os", po::value(&osIds)->default_value(osIds), "OS ids, comma-separated")(
        "sp", po::value(&spVersions)->default_value(spVersions),
        "service-pack majors, comma-separated; every one is written (\",\": none)")(
        "updates", po::value(&o.updatesPerOS)->default_value(3), "loose updates per OS")(
        "sp-updates", po::value(&o.spUpdatesPerOS)->default_value(3),
        "updates per service pack and OS")("files", po::value(&o.filesPerUpdate)->default_value(2),
                                           "binaries per update")(
        "file-size", po::value(&o.fileSize)->default_value(256), "bytes per binary")(
        "cu-packs", po::value(&o.cuPacks)->default_value(1),
        "cumulative update packs per OS (kind 16)")("stray", po::bool_switch(&o.strayFiles),
                                                    "add entries the cache readers must pass over")(
        "pack-descriptions", po::value(&o.packDescriptions)->default_value(0),
        "kind 16: 0 XML stubs, 1 packs described by MaintenanceReleasesInfo.xml and "
        "CUConfiguration.xml, 2 by CUConfiguration.xml only")(
        "staging", po::bool_switch(&o.staging), "kind 16fixed: write below QDMedia-Staging")(
        "install-maps", po::bool_switch(&o.installMaps),
        "kind 15: also write install maps, installer files and update packs")(
        "binary-sets", po::value(&binarySets),
        "binary-set ids every install map lists, comma-separated (default: the OS id)")(
        "pack-binary-sets", po::value(&packBinarySets),
        "binary-set ids the update packs' maps list, comma-separated (default: as --binary-sets)")(
        "packages", po::value(&packageIds),
        "package ids of the update binaries in turn, comma-separated (default: 1,702,703,51)")(
        "console-jars", po::bool_switch(&o.consoleJars),
        "the binaries of package 1118 are the console's jars (BinaryPayload/console<i>.jar)")(
        "side-by-side", po::bool_switch(&o.fixedSideBySide),
        "kind 16fixed: the same media in their side-by-side place, as a converted cache holds "
        "them")("stale-hotfixes", po::value(&o.staleHotfixes),
                "kind 16fixed: hotfix folders per OS of the service pack below the written one")(
        "common-file-size", po::value(&o.commonFileSize),
        "kind 16fixed: bytes of a loose file (CommonMedia.bin) in each family folder")(
        "loose-update-marks", po::value(&looseMarks),
        "texts appended to the names of the loose updates of each OS in turn, comma-separated "
        "(kind 16; e.g. ,-HotFix-1,_PreRelease)")(
        "list-faults", po::value(&listFaults),
        "kinds downloadlists and downloadsite: faults of the list files, comma-separated (crlf, "
        "unknown-os, duplicates, escape; downloadsite: escape, bad-checksums)")(
        "site-cache", po::bool_switch(&o.siteCache),
        "kind downloadsite: also write at the root the cache a complete download leaves")(
        "site-appliance", po::bool_switch(&o.siteAppliance),
        "kind downloadsite: also publish the appliance folder (QDAppliance) on the site")(
        "site-sizes", po::bool_switch(&o.siteSizes),
        "kind downloadsite: the media file lists give each file's size")(
        "manifest", po::value(&manifestPath), "write the manifest to this file")(
        "media", po::value(&mediaRoot),
        "also write install media (package descriptions) below DIR")(
        "media-packages", po::value(&media.extraPackages)->default_value(4),
        "generated packages of the media beyond the fixed graph")(
        "media-payloads", po::bool_switch(&media.binaryPayloads),
        "the media also hold the Windows install payloads (BinaryPayload32, BinaryPayload)")(
        "media-broken", po::value(&brokenMediaRoot),
        "write the broken media fixture (a dependency loop, a path leaving the media) below DIR")(
        "mutate", po::value(&mutation.seed),
        "then mutate the cache as a remote cache out of step: remove, change and add files "
        "chosen from this seed (the manifest describes the cache before)")(
        "mutate-folder", po::value(&mutateFolder),
        "instead of writing a cache, mutate the files already below this folder (a payload "
        "folder of a synced remote cache); needs --mutate")(
        "mutate-removed", po::value(&mutation.removed)->default_value(mutation.removed),
        "files the mutation removes")("mutate-changed",
                                      po::value(&mutation.changed)->default_value(mutation.changed),
                                      "files whose bytes the mutation changes")(
        "mutate-added", po::value(&mutation.added)->default_value(mutation.added),
        "files the mutation adds")(
        "client-folder", po::value(&clientFolder),
        "instead of a cache, write a client's installation below DIR (ClientFolder.h): its "
        "packages, their service pack and installed updates")(
        "client-packages", po::value(&clientPackages)->default_value(clientPackages),
        "the client's package ids, comma-separated")(
        "client-sp", po::value(&client.servicePack)->default_value(client.servicePack),
        "the service pack of every package")(
        "client-updates", po::value(&client.updates)->default_value(client.updates),
        "updates installed on every package (ids 11, 12, ...)")(
        "client-installed-at", po::value(&client.installedAt)->default_value(client.installedAt),
        "base time: update k was installed k days later");
    po::variables_map vm;
    try {
        po::store(po::parse_command_line(argc, argv, desc), vm);
        po::notify(vm);
        o.osIds = ParseInts(osIds);
        o.spVersions = ParseInts(spVersions);
        o.looseUpdateMarks = SplitMarks(looseMarks);
        o.listFaults = SplitList(listFaults);
        o.binarySetIds = ParseInts(binarySets);
        o.packBinarySetIds = ParseInts(packBinarySets);
        o.packageIds = ParseInts(packageIds);
    } catch (const std::exception& e) {
        std::cerr << "upd-samplecache: " << e.what() << "\n";
        Help(std::cerr, desc);
        return 2;
    }
    if (vm.count("help")) {
        Help(std::cout, desc);
        return 0;
    }
    if (!clientFolder.empty()) {
        std::string error;
        client.packageIds = ParseInts(clientPackages);
        client.fileSize = o.fileSize;
        if (!samplecache::WriteClientFolder(clientFolder, client, error)) {
            std::cerr << "upd-samplecache: " << error << "\n";
            return 1;
        }
        std::printf("client folder with %zu package(s), %d update(s) each written below %s\n",
                    client.packageIds.size(), client.updates, clientFolder.c_str());
        return 0;
    }
    if (!mutateFolder.empty()) {
        if (vm.count("mutate") == 0) {
            std::cerr << "upd-samplecache: --mutate-folder needs --mutate\n";
            return 2;
        }
        std::string error;
        samplecache::MutationReport report;
        if (!samplecache::MutateFolder(mutateFolder, mutation, report, error)) {
            std::cerr << "upd-samplecache: " << error << "\n";
            return 1;
        }
        PrintMutation(report);
        return 0;
    }
    if (o.root.empty() && mediaRoot.empty() && brokenMediaRoot.empty()) {
        Help(std::cerr, desc);
        return 2;
    }
    if (!kinds.empty()) {
        o.kinds = kinds;
    }
    std::string error;
    if (!WriteMedia(mediaRoot, media, error) || !WriteBrokenMedia(brokenMediaRoot, media, error)) {
        std::cerr << "upd-samplecache: " << error << "\n";
        return 1;
    }
    if (o.root.empty()) {
        return 0;
    }
    samplecache::SampleManifest manifest;
    if (!samplecache::GenerateSampleCache(o, manifest, error)) {
        std::cerr << "upd-samplecache: " << error << "\n";
        return 1;
    }
    if (!manifestPath.empty()) {
        std::ofstream out(manifestPath, std::ios::binary);
        out << manifest.ToText();
        if (!out.flush()) {
            std::cerr << "upd-samplecache: cannot write " << manifestPath << "\n";
            return 1;
        }
    }
    std::printf("%zu files, %zu units written below %s\n", manifest.files.size(),
                manifest.units.size(), o.root.c_str());
    if (vm.count("mutate") != 0) {
        samplecache::MutationReport report;
        if (!samplecache::MutateSampleCache(o.root, manifest, mutation, report, error)) {
            std::cerr << "upd-samplecache: " << error << "\n";
            return 1;
        }
        PrintMutation(report);
    }
    return 0;
}
