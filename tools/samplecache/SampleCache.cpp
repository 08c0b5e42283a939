/*
 * Generation checks every option before it touches the disk, then runs the requested kinds' writer
 * functions one after another on a single SampleWriter. That writer records its files and units in
 * the caller's manifest and draws content from one seeded sequence, so the order of the kinds
 * affects the bytes. The finished manifest can then be queried by unit or turned into text.
 */
#include "tools/samplecache/SampleCache.h"

#include <filesystem>
#include <system_error>

#include "src/shared/catalog/UpdateTables.h"
#include "tools/samplecache/SampleKinds.h"

namespace samplecache {

std::vector<std::string> SampleManifest::Names(const std::string& kind, int releaseId,
                                               int osId) const {
    std::vector<std::string> names;
    for (const ManifestUnit& unit : units) {
        if (unit.kind == kind && unit.releaseId == releaseId && unit.osId == osId) {
            names.push_back(unit.name);
        }
    }
    return names;
}

std::string SampleManifest::ToText() const {
    std::string text = "# upd-samplecache manifest 1 seed " + std::to_string(seed) + "\n";
    for (const ManifestUnit& u : units) {
        text += "unit\t" + u.kind + "\t" + std::to_string(u.releaseId) + "\t" +
                std::to_string(u.osId) + "\t" + (u.sp.empty() ? "-" : u.sp) + "\t" + u.name + "\t" +
                u.path + "\n";
    }
    for (const ManifestFile& f : files) {
        text += "file\t" + f.path + "\t" + std::to_string(f.size) + "\t" + std::to_string(f.osId) +
                "\t" + std::to_string(f.crc32) + "\t" + f.checksum + "\n";
    }
    return text;
}

bool GenerateSampleCache(const SampleOptions& options, SampleManifest& manifest,
                         std::string& error) {
    // Clearing comes before the checks, so a rejected call leaves a manifest holding just the
    // seed, not records of an earlier run.
    manifest = SampleManifest{};
    manifest.seed = options.seed;
    if (options.root.empty()) {
        error = "no cache folder given";
        return false;
    }
    if (options.updatesPerOS < 0 || options.spUpdatesPerOS < 0 || options.filesPerUpdate < 0 ||
        options.fileSize < 0 || options.cuPacks < 0 || options.staleHotfixes < 0 ||
        options.commonFileSize < 0) {
        error = "counts and sizes must not be negative";
        return false;
    }
    if (options.packDescriptions < SampleOptions::kPackXmlStubs ||
        options.packDescriptions > SampleOptions::kPackConfigurationOnly) {
        error = "pack descriptions must be 0, 1 or 2";
        return false;
    }
    for (int major : options.spVersions) {
        if (major < 1) {
            error = "service-pack majors start at 1";
            return false;
        }
    }
    // Names are resolved before the root is created, so a misspelt kind fails without writing
    // anything. A kind listed twice is also run twice.
    std::vector<const SampleKind*> kinds;
    for (const std::string& name : options.kinds) {
        const SampleKind* found = nullptr;
        for (const SampleKind& kind : kSampleKinds) {
            found = name == kind.name ? &kind : found;
        }
        if (found == nullptr) {
            error = "unknown kind '" + name + "'";
            return false;
        }
        kinds.push_back(found);
    }
    // The writers look up OS names and short names in this table, so it must be filled before the
    // first one runs.
    SetOSTypesInfo();
    std::error_code ec;
    std::filesystem::create_directories(options.root, ec);
    if (ec) {
        error = "cannot create " + options.root + ": " + ec.message();
        return false;
    }
    SampleWriter writer(options, manifest);
    for (const SampleKind* kind : kinds) {
        kind->write(writer);
        // Stopping here keeps later kinds from running after a failure; files already recorded
        // stay in the manifest.
        if (!writer.Ok()) {
            break;
        }
    }
    if (!writer.Ok()) {
        error = writer.Error();
        return false;
    }
    return true;
}

}  // namespace samplecache
