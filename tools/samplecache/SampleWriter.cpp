/*
 * Content is produced from a seeded generator, written below the root and recorded with its
 * checksum, while free functions supply the release, build and OS texts that names and version
 * files are made of. Each file passes through WriteFile, which creates the parent folder, writes
 * the bytes and adds the manifest entry. Binaries, transaction ids and update numbers come from
 * state kept in the writer, so the order of calls decides the output. The first error sticks and
 * turns later file writes into no-ops, which lets callers check Ok() once after a series of calls.
 */
#include "tools/samplecache/SampleWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/base/PosixIo.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tools/samplecache/ChecksumFiles.h"

namespace samplecache {

namespace {

// splitmix64: small, fast and the same on every platform.
uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

// The major version is the release id less 5: 14 gives "9.0.0" and 16 gives "11.0.0".
std::string ReleaseName(int releaseId) {
    return std::to_string(releaseId - 5) + ".0.0";
}

// The two forms differ in key order and in where the build goes. Release 16 has build 80, which
// gives "VERSION=11.0.0" and "BUILD=BUILD80" for Unix, but a single "Version=11.80.0" otherwise.
std::string VersionFileText(bool unix, int releaseId, const std::string& sp,
                            const std::string& transactionId, const std::string& revision) {
    const std::string version = std::to_string(releaseId - 5);
    const std::string build = std::to_string(BuildNumber(releaseId));
    if (unix) {
        return "VERSION=" + version + ".0.0\nBUILD=BUILD" + build + "\nServicePack=SP" + sp +
               "\nSPTranID=" + transactionId + "\nRevisionNumber=" + revision + "\n";
    }
    return "ServicePack=SP" + sp + "\nSPTranID=" + transactionId + "\nRevisionNumber=" + revision +
           "\nVersion=" + version + "." + build + ".0\n";
}

// The cases are major versions, not release ids: 14, 15 and 16 give 84, 116 and 80. Other releases
// get 10 plus the id, so 17 gives 27.
int BuildNumber(int releaseId) {
    switch (releaseId - 5) {
        case 9:
            return 84;
        case 10:
            return 116;
        case 11:
            return 80;
        default:
            return 10 + releaseId;
    }
}

// An id outside the table gives an empty name instead of a read past the array.
std::string OSName(int osId) {
    return osId >= 0 && osId < kOSTypeCount ? OSTypesInfo[osId].name : std::string();
}

bool IsUnixOS(int osId) {
    return osId > 4;
}

SampleWriter::SampleWriter(const SampleOptions& options, SampleManifest& manifest)
    : m_options(options), m_manifest(manifest), m_state(options.seed) {}

// Later errors are often consequences of the first one, so the first message is the one kept.
void SampleWriter::Fail(const std::string& error) {
    if (m_error.empty()) {
        m_error = error;
    }
}

// Entries are copied before the prefix is added, so `other` stays unchanged. It must not be this
// writer's own manifest, which grows inside the loops.
void SampleWriter::Merge(const SampleManifest& other, const std::string& prefix) {
    for (ManifestFile file : other.files) {
        file.path = prefix + "/" + file.path;
        m_manifest.files.push_back(file);
    }
    for (ManifestUnit unit : other.units) {
        unit.path = prefix + "/" + unit.path;
        m_manifest.units.push_back(unit);
    }
}

// Every call advances the shared state, so an extra or missing call shifts all content drawn after
// it.
uint64_t SampleWriter::Next() {
    return SplitMix(m_state);
}

void SampleWriter::MakeFolder(const std::string& relative) {
    EnsureFolder(relative);
}

void SampleWriter::EnsureFolder(const std::string& relative) {
    // Most files go into folders made for an earlier file; remembering them saves the checks.
    if (m_folders.count(relative) != 0) {
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(m_options.root) / relative, ec);
    if (ec) {
        Fail("cannot create folder " + relative + ": " + ec.message());
        return;
    }
    // Remembered after success alone, so a folder that could not be made is not mistaken for an
    // existing one.
    m_folders.insert(relative);
}

// Returns the checksum text, or an empty string on failure. The manifest entry is added last, so
// it lists no file whose write or close failed.
std::string SampleWriter::WriteFile(const std::string& relative, const std::string& bytes,
                                    int osId) {
    if (!Ok()) {
        return "";
    }
    const std::string path = m_options.root + "/" + relative;
    const size_t slash = relative.rfind('/');
    if (slash != std::string::npos) {
        EnsureFolder(relative.substr(0, slash));
    }
    platform::base::FileHolder file = platform::base::OpenFile(path.c_str(), "wb");
    // Ok() is asked again because EnsureFolder reports its failure through the stored error and
    // returns nothing.
    if (!Ok() || !file ||
        (!bytes.empty() &&
         std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())) {
        Fail("cannot write " + path);
        return "";
    }
    // Closing writes out what is still buffered, so a full disk may show up only here. release()
    // gives up the holder's ownership first, so the file is closed once.
    if (std::fclose(file.release()) != 0) {
        Fail("cannot write " + path);
        return "";
    }
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    ManifestFile entry{relative, bytes.size(), osId, crc, ChecksumText(osId, crc)};
    m_manifest.files.push_back(entry);
    return entry.checksum;
}

std::string SampleWriter::WriteBinary(const std::string& relative, int osId) {
    // Clamping comes before the cast, since a negative int would turn into a huge unsigned size.
    return WriteBinary(relative, osId, static_cast<uint64_t>(std::max(0, m_options.fileSize)));
}

std::string SampleWriter::WriteBinary(const std::string& relative, int osId, uint64_t size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    for (size_t i = 0; i < bytes.size(); i += 8) {
        const uint64_t value = Next();
        for (size_t k = 0; k < 8 && i + k < bytes.size(); ++k) {
            // Each value supplies eight bytes, lowest first, by shifting, so the result does not
            // depend on the machine's byte order. A 10-byte file draws two values and uses two
            // bytes of the second.
            bytes[i + k] = static_cast<char>(value >> (8 * k));
        }
    }
    return WriteFile(relative, bytes, osId);
}

void SampleWriter::AddUnit(const std::string& kind, int releaseId, int osId, const std::string& sp,
                           const std::string& name, const std::string& path) {
    m_manifest.units.push_back(ManifestUnit{kind, releaseId, osId, sp, name, path});
}

// For release 16 and sp "10" the name is the OS short name followed by "_11.0.0B80-SP10_" and the
// next number. The number is used up by the call, so asking twice gives two names. osId must be a
// valid index into the OS table.
std::string SampleWriter::UpdateName(int releaseId, int osId, const std::string& sp) {
    std::string name = OSTypesInfo[osId].shortName + "_" + ReleaseName(releaseId) + "B" +
                       std::to_string(BuildNumber(releaseId));
    if (!sp.empty()) {
        name += "-SP" + sp;
    }
    return name + "_" + std::to_string(m_nextUpdateId++);
}

std::string SampleWriter::UpdateIniText(const std::string& name, int releaseId, int osId,
                                        const std::vector<int>& packageIds) {
    // Windows INI files bracket their keys; Unix ones do not (package lines are the same).
    const bool unix = IsUnixOS(osId);
    auto key = [unix](const char* k) { return unix ? std::string(k) : "[" + std::string(k) + "]"; };
    // Both factors are widened before multiplying, so large options do not overflow int; the
    // defaults give 2 * 256 = 512.
    const uint64_t space = static_cast<uint64_t>(std::max(0, m_options.filesPerUpdate)) *
                           static_cast<uint64_t>(std::max(0, m_options.fileSize));
    std::string text;
    text += key("NAME") + "=" + name + "\n";
    text += key("VERSION") + "=" + ReleaseName(releaseId) + "\n";
    text += key("SPACENEEDED") + "=" + std::to_string(space) + "\n";
    text += "[REQUIRES]=None\n";
    text += "[OBSOLETES]=None\n";
    // A name ending in "_7" gives "HF7". Without an underscore, npos + 1 wraps to 0 and the whole
    // name is used.
    text += key("ALIASNAME") + "=HF" + name.substr(name.rfind('_') + 1) + "\n";
    // The id lies between 1000 and 9999. Drawing it advances the shared sequence, so writing an
    // INI file changes the binaries that follow.
    text += "[TransactionID]=" + std::to_string(1000 + Next() % 9000) + "\n";
    for (int id : packageIds) {
        // An id that is not among the sample packages gets no line here, though it can still
        // appear in the reboot line below.
        for (const SamplePackage& package : kSamplePackages) {
            if (package.id == id) {
                text += "[" + std::string(package.name) + ":" + std::to_string(id) + "]=Yes\n";
            }
        }
    }
    if (!packageIds.empty()) {
        text += key("REBOOTPKGS") + "=" + std::to_string(packageIds.front()) + ",\n";
    }
    return text;
}

// The result has one entry per binary with its path inside the update folder, checksum text and
// package id; the INI file is not among them.
std::vector<WrittenFile> SampleWriter::WriteUpdateFolder(const std::string& folder,
                                                         const std::string& name, int releaseId,
                                                         int osId, const std::string& iniName) {
    std::vector<WrittenFile> files;
    std::vector<int> packageIds;
    const char* extension = IsUnixOS(osId) ? ".so" : ".dll";
    constexpr int kPackages = static_cast<int>(std::size(kSamplePackages));
    const std::vector<int>& chosen = m_options.packageIds;
    for (int i = 0; i < m_options.filesPerUpdate; ++i) {
        int id = 0;
        std::string packageFolder;
        if (chosen.empty()) {
            // Packages are taken in turn and start again from the first when there are more files
            // than packages.
            const SamplePackage& package = kSamplePackages[i % kPackages];
            id = package.id;
            packageFolder = package.name;
        } else {
            id = chosen[static_cast<std::size_t>(i) % chosen.size()];
            packageFolder = "Package" + std::to_string(id);
        }
        const std::string relative = m_options.consoleJars && id == kConsolePackageId
                                         ? "BinaryPayload/console" + std::to_string(i) + ".jar"
                                         : packageFolder + "/file" + std::to_string(i) + extension;
        files.push_back({relative, WriteBinary(folder + "/" + relative, osId), id});
        // Ids are kept once, in order of first use; the first becomes the reboot package in the
        // INI text.
        if (std::find(packageIds.begin(), packageIds.end(), id) == packageIds.end()) {
            packageIds.push_back(id);
        }
    }
    // This has to follow the loop, which collects the package ids that the INI text lists.
    if (!iniName.empty()) {
        WriteFile(folder + "/" + iniName, UpdateIniText(name, releaseId, osId, packageIds), osId);
    }
    // With no binaries, and perhaps no INI file, nothing else would have created the folder.
    if (files.empty()) {
        MakeFolder(folder);
    }
    return files;
}

}  // namespace samplecache
