/*
 * Builds a two-family install tree on disk from one in-memory package graph. For Windows and then
 * Unix, the binaries are written first, because their CRCs go into the binary description, which
 * is serialized next; the package description comes from the same graph. File output goes through
 * one Writer, which returns the CRC of the text and records the path in the caller's manifest. A
 * failed write puts its reason in the shared error string and returns false up the chain, so the
 * run ends there and earlier files stay.
 */
#include "tools/samplecache/media/SampleMedia.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/msg/XMLEncoder.h"
#include "platform/msg/classes/UpdatePatchesPackages.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/UpdateTables.h"

namespace samplemedia {

namespace {

using namespace UpdatePatches;
namespace fs = std::filesystem;

// One node of the graph. Graph fills it by position, so the field order matters. `deps` holds ids
// of other nodes, while `thirdPartyDeps` holds ids that have no node and appear only in the
// Windows documents.
struct Package {
    uint32_t id;
    std::string name;
    std::vector<uint32_t> deps;
    std::vector<uint32_t> thirdPartyDeps;
    bool reboot = false;
    // Written once per package, in its PkgInfo; `reboot` goes into the PkgDetails entry for a
    // package and binary set instead.
    bool skipDownload = false;
};

// Keeps references to the caller's manifest and error string, so both must outlive it.
class Writer {
  public:
    Writer(std::string root, SampleMediaManifest& manifest, std::string& error)
        : m_root(std::move(root)), m_manifest(manifest), m_error(error) {}

    // Writes `text` at root/relative; returns the CRC-32 of what was written.
    bool Write(const std::string& relative, const std::string& text, uLong* crc = nullptr) {
        const fs::path path = fs::path(m_root) / relative;
        std::error_code ec;
        // The error code is not looked at here: if the folder is missing after this, the stream
        // fails to open and the check below reports it.
        fs::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        // Tested after close(), which flushes the buffer, so one check covers a failed open, a
        // short write and a failed flush.
        if (!out) {
            m_error = "cannot write " + path.string();
            return false;
        }
        // Reached only after a successful write, so the manifest never lists a file that failed.
        m_manifest.files.push_back(relative);
        if (crc != nullptr) {
            *crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()),
                         static_cast<uInt>(text.size()));
        }
        return true;
    }

  private:
    std::string m_root;
    SampleMediaManifest& m_manifest;
    std::string& m_error;
};

// The checksum text of the update cache: "%llu" of the CRC-32 (Windows), "0x%08llx" of its
// complement (Unix).
std::string ChecksumText(uLong crc, bool unix) {
    char text[32];
    if (unix) {
        // uLong may be 64 bits wide, and the complement would then set the upper half too; the
        // mask keeps eight hex digits. A CRC of 0 gives "0xffffffff" here and "0" in the Windows
        // form.
        std::snprintf(text, sizeof text, "0x%08llx",
                      static_cast<unsigned long long>(~crc & 0xFFFFFFFFUL));
    } else {
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(crc));
    }
    return text;
}

std::vector<Package> Graph(const SampleMediaOptions& o) {
    std::vector<Package> g = {
        {1, "Core", {}, {}, true, false},         {2, "Agent", {1}, {}, false, false},
        {3, "MediaAgent", {1}, {}, false, false}, {4, "Console", {2, 3}, {}, false, false},
        {5, "Docs", {}, {}, false, true},         {6, "Tools", {5}, {}, false, false},
        {7, "Extras", {1902}, {}, false, false},  {8, "Database", {1}, {10001, 6001}, false, false},
        {1902, "Legacy", {1}, {}, false, false},
    };
    if (o.dependencyLoop) {
        // g[1] is an index, not an id: it is package 2. As 4 already depends on 2, the new edge
        // gives 2 -> 4 -> 2.
        g[1].deps.push_back(4);
    }
    for (int i = 0; i < o.extraPackages; ++i) {
        Package p{static_cast<uint32_t>(100 + i), "Generated" + std::to_string(100 + i), {}, {}};
        if (i > 0) {
            p.deps.push_back(static_cast<uint32_t>(100 + i - 1));
            // Skips the second edge when it would repeat the first. For i = 1 and i = 2 half the
            // offset is i - 1, so 101 gets only 100 and 102 only 101; for i = 3 it differs, so 103
            // gets 102 and 101.
            if (i / 2 != i - 1) {
                p.deps.push_back(static_cast<uint32_t>(100 + i / 2));
            }
        } else {
            p.deps.push_back(1);
        }
        g.push_back(std::move(p));
    }
    return g;
}

// The document's text: one element per line, with CR LF line ends when asked.
std::string DocumentText(const CNMessageBase& message, bool crlf) {
    std::string text;
    XMLEncoder::serialize(message, text, XMLEncoder::kIndent);
    // Guarantees that the last line is ended too, whatever the encoder left there.
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    if (!crlf) {
        return text;
    }
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // Puts a CR before each LF without looking at the preceding character, so the text must
        // come in with bare LF ends.
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// Builds the package description of one family from the graph. `extraWindowsBsId` is read only for
// Windows, `unixPlatform` and `unixBsId` only for Unix; callers pass fillers for the rest. The
// root files are not set here: WriteSampleMedia adds them to the Unix document afterwards.
PackageDetails PackageDocument(const std::vector<Package>& graph, int bsId, bool unix,
                               int extraWindowsBsId, const std::string& unixPlatform,
                               int unixBsId) {
    PackageDetails doc;
    PkgInfoList infos;
    PkgDetailsList entries;
    for (const Package& p : graph) {
        PkgInfo info;
        info.SetInt(PkgInfo::kPackageId, p.id);
        info.SetString(PkgInfo::kName, p.name);
        info.SetInt(PkgInfo::kSkipDownload, p.skipDownload ? 1 : 0);
        infos.AppendObject(PkgInfoList::kPkgInfo, info);
        PkgDetails e;
        e.SetInt(PkgDetails::kPackageId, p.id);
        e.SetInt(PkgDetails::kBsId, bsId);
        e.SetInt(PkgDetails::kRebootRequired, p.reboot ? 1 : 0);
        for (uint32_t d : p.deps) {
            PackageV11 dep;
            dep.SetInt(PackageV11::kPackageId, d);
            e.AppendObject(PkgDetails::kDependencies, dep);
        }
        // Unix drops these dependencies because its document has no third-party list to resolve
        // them against. The conditional yields a vector by value, and the range-for keeps that
        // temporary alive for the whole loop.
        for (uint32_t d : unix ? std::vector<uint32_t>{} : p.thirdPartyDeps) {
            ThirdPartyPkgID dep;
            dep.SetInt(ThirdPartyPkgID::kPackageId, d);
            e.AppendObject(PkgDetails::kThirdPartyDependencies, dep);
        }
        entries.AppendObject(PkgDetailsList::kPkgDetails, e);
    }
    if (!unix) {
        // Core and Agent exist for the 32-bit binary set too.
        for (uint32_t id : {1u, 2u}) {
            // A second entry for a package already listed above, so a package id alone does not
            // identify an entry; the binary-set id is needed with it. These entries carry no
            // dependencies and no reboot flag.
            PkgDetails e;
            e.SetInt(PkgDetails::kPackageId, id);
            e.SetInt(PkgDetails::kBsId, extraWindowsBsId);
            entries.AppendObject(PkgDetailsList::kPkgDetails, e);
        }
        ThirdPartyPkgList thirdParty;
        ThirdPartyPkg oem;
        // The ids here and below must match the third-party dependencies of package 8 in Graph and
        // the packages WriteBinaries puts in the "ThirdPartyPackage" set.
        oem.SetInt(ThirdPartyPkg::kPackageId, 10001);
        thirdParty.AppendObject(ThirdPartyPkgList::kThirdPartyPkg, oem);
        ThirdPartyPkg sql;
        sql.SetInt(ThirdPartyPkg::kPackageId, 6001);
        thirdParty.AppendObject(ThirdPartyPkgList::kThirdPartyPkg, sql);
        doc.SetObject(PackageDetails::kThirdParty, thirdParty);
    } else {
        ProcInfoList platforms;
        ProcInfo platform;
        platform.SetString(ProcInfo::kName, unixPlatform);
        platform.SetInt(ProcInfo::kBsId, unixBsId);
        for (const char* name : {"linux-x86_64", "rhel-x86_64"}) {
            // Two binary-set names share one id, so a lookup by id can meet either name.
            BSInfoV11 set;
            set.SetString(BSInfoV11::kName, name);
            set.SetInt(BSInfoV11::kBsId, unixBsId);
            platform.AppendObject(ProcInfo::kBinarySets, set);
        }
        platforms.AppendObject(ProcInfoList::kProcInfo, platform);
        // A second platform that exists in the description whatever `unixOsId` is;
        // WriteSampleMedia writes binaries only for the platform chosen by that option.
        ProcInfo aix;
        aix.SetString(ProcInfo::kName, "aix-ppc");
        aix.SetInt(ProcInfo::kBsId, 14);
        BSInfoV11 aixSet;
        aixSet.SetString(BSInfoV11::kName, "AIX-PPC");
        aixSet.SetInt(BSInfoV11::kBsId, 14);
        aix.AppendObject(ProcInfo::kBinarySets, aixSet);
        platforms.AppendObject(ProcInfoList::kProcInfo, aix);
        doc.SetObject(PackageDetails::kPlatforms, platforms);
    }
    doc.SetObject(PackageDetails::kPkg, infos);
    doc.SetObject(PackageDetails::kPackages, entries);
    return doc;
}

// Writes the binaries of one family and returns its binary description.
bool WriteBinaries(Writer& w, const std::vector<Package>& graph, const SampleMediaOptions& o,
                   const std::string& base, bool unix, BinaryInfo& info) {
    BSInfoV11 set;
    set.SetString(BSInfoV11::kName, unix ? "linux-x86_64" : "WinX64");
    set.SetInt(BSInfoV11::kBsId, unix ? o.unixBsId : o.windowsBsId);
    // Writes one file and adds its description to `package`. `rel` uses backslashes for both
    // families: "Packages\Core\bin0.dll" is described by that path with the name "bin0.dll", and
    // lands on disk as Windows/Packages/Core/bin0.dll.
    auto binary = [&](PackageV11& package, const std::string& rel, const std::string& text) {
        std::string onDisk = rel;
        std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
        uLong crc = 0;
        if (!w.Write(base + "/" + onDisk, text, &crc)) {
            return false;
        }
        BinaryV11 b;
        b.SetString(BinaryV11::kName, rel.substr(rel.rfind('\\') + 1));
        b.SetString(BinaryV11::kPath, rel);
        b.SetString(BinaryV11::kChecksum, ChecksumText(crc, unix));
        package.AppendObject(PackageV11::kBinaries, b);
        return true;
    };
    // Package 1902 gets its files here like the others, although the manifest leaves its id out.
    for (const Package& p : graph) {
        PackageV11 package;
        package.SetInt(PackageV11::kPackageId, p.id);
        const std::string folder = "Packages\\" + p.name + "\\";
        for (int i = 0; i < o.binariesPerPackage; ++i) {
            const std::string file = folder + "bin" + std::to_string(i) + (unix ? ".so" : ".dll");
            if (!binary(package, file, p.name + " binary " + std::to_string(i) + "\n")) {
                return false;
            }
        }
        // The package's own description file travels with its binaries.
        if (!binary(package, folder + p.name + ".description",
                    "Package " + std::to_string(p.id) + " " + p.name + "\n")) {
            return false;
        }
        // This entry is added by hand instead of through `binary`, so no file is written for it,
        // the manifest does not list it and its checksum is a fixed text.
        if (o.hostilePath && p.id == 3) {
            BinaryV11 b;
            b.SetString(BinaryV11::kName, "outside.txt");
            b.SetString(BinaryV11::kPath, "..\\..\\outside.txt");
            b.SetString(BinaryV11::kChecksum, "0");
            package.AppendObject(PackageV11::kBinaries, b);
        }
        set.AppendObject(BSInfoV11::kPackages, package);
    }
    info.AppendObject(BinaryInfo::kBinarySets, set);
    if (unix) {
        return true;
    }
    // Third-party files sit in a set of their own, which has a name but no binary-set id, so it
    // can be found only by name.
    BSInfoV11 thirdParty;
    thirdParty.SetString(BSInfoV11::kName, "ThirdPartyPackage");
    PackageV11 oem;
    oem.SetInt(PackageV11::kPackageId, 10001);
    for (const char* folder : {"1", "3", "7"}) {
        if (!binary(oem, std::string("ThirdParty\\OEM\\") + folder + "\\logo.bmp",
                    std::string("logo of OEM ") + folder + "\n")) {
            return false;
        }
    }
    if (!binary(oem, "ThirdParty\\OEMCommon\\oem.txt", "common OEM text\n")) {
        return false;
    }
    thirdParty.AppendObject(BSInfoV11::kPackages, oem);
    PackageV11 sql;
    sql.SetInt(PackageV11::kPackageId, 6001);
    // One package whose files lie in two folders, so its id does not map to a single directory.
    if (!binary(sql, "ThirdParty\\MSSQL\\setup.exe", "database engine setup\n") ||
        !binary(sql, "ThirdParty\\SqlServer\\tools.exe", "database tools\n")) {
        return false;
    }
    thirdParty.AppendObject(BSInfoV11::kPackages, sql);
    info.AppendObject(BinaryInfo::kBinarySets, thirdParty);
    return true;
}

// Writes a description document and its ".description" file (the document's checksum text).
bool WriteDocument(Writer& w, const std::string& relative, const CNMessageBase& doc, bool crlf,
                   bool unix, std::string* checksum = nullptr) {
    // The CRC is that of the bytes on disk, line ends included, so the same document has another
    // checksum when `crlf` changes.
    uLong crc = 0;
    if (!w.Write(relative, DocumentText(doc, crlf), &crc)) {
        return false;
    }
    const std::string text = ChecksumText(crc, unix);
    if (checksum != nullptr) {
        *checksum = text;
    }
    return w.Write(relative + ".description", text + (crlf ? "\r\n" : "\n"));
}

}  // namespace

bool WriteSampleMedia(const std::string& root, const SampleMediaOptions& options,
                      SampleMediaManifest& manifest, std::string& error) {
    SetOSTypesInfo();
    const char* platformName = GetOSNameFromId(options.unixOsId);
    // Checked before the manifest is reset and before the first write, so an unsuitable id leaves
    // both the manifest and the media tree as they were.
    if (platformName == nullptr || !IsUnix(options.unixOsId)) {
        error = "no Unix platform of id " + std::to_string(options.unixOsId);
        return false;
    }
    // Drops the results of an earlier call, so a manifest can be used again without old files
    // piling up in it.
    manifest = SampleMediaManifest{};
    manifest.windowsRoot = root + "/Windows";
    manifest.unixRoot = root + "/Unix";
    manifest.unixPlatform = platformName;
    const std::vector<Package> graph = Graph(options);
    for (const Package& p : graph) {
        // 1902 gets no key of its own, but package 7 still lists it as a dependency. Code that
        // walks `dependsOn` must therefore expect an id with no entry.
        if (p.id != 1902) {
            manifest.dependsOn[p.id] = p.deps;
            manifest.packageIds.push_back(p.id);
        }
    }
    std::sort(manifest.packageIds.begin(), manifest.packageIds.end());

    Writer w(root, manifest, error);
    // Windows.
    BinaryInfo winInfo;
    // The || chain runs left to right, and that order is needed: WriteBinaries fills `winInfo`
    // with the checksums before WriteDocument serializes it.
    if (!WriteBinaries(w, graph, options, "Windows", false, winInfo) ||
        !WriteDocument(w, "Windows/BinaryInfo.xml", winInfo, options.crlf, false) ||
        !WriteDocument(w, "Windows/WinPackages.xml",
                       PackageDocument(graph, options.windowsBsId, false, 1, "", 0), options.crlf,
                       false)) {
        return false;
    }
    // Unix: the binary description lies in the platform folder, the root files beside pkg.xml.
    const std::string platform = std::string("Unix/") + platformName;
    BinaryInfo unixInfo;
    if (!WriteBinaries(w, graph, options, platform, true, unixInfo) ||
        !WriteDocument(w, platform + "/BinaryInfo.xml", unixInfo, options.crlf, true)) {
        return false;
    }
    RootFiles rootFiles;
    std::string installChecksum;
    uLong crc = 0;
    if (!w.Write("Unix/install.sh", "#!/bin/sh\necho install\n", &crc)) {
        return false;
    }
    // Turned into text at once, because the README write below reuses `crc`.
    installChecksum = ChecksumText(crc, true);
    if (!w.Write("Unix/README", "Sample media\n", &crc)) {
        return false;
    }
    const std::string readmeChecksum = ChecksumText(crc, true);
    // The number is the field passed to AppendObject: install.sh and pkg.xml go to 1, README to 2.
    // This list becomes part of pkg.xml, which is written only afterwards, so no CRC of that file
    // is at hand here.
    for (const auto& [value, checksum, position] :
         {std::tuple<std::string, std::string, int>{"install.sh", installChecksum, 1},
          {"pkg.xml", "", 1},
          {"README", readmeChecksum, 2}}) {
        StringVal item;
        item.SetString(StringVal::kValue, value);
        item.SetString(StringVal::kChecksum, checksum);
        rootFiles.AppendObject(position, item);
    }
    PackageDetails unixDoc =
        PackageDocument(graph, options.unixBsId, true, 0, platformName, options.unixBsId);
    // Must precede WriteDocument, which serializes the document as it stands.
    unixDoc.SetObject(PackageDetails::kRootFiles, rootFiles);
    if (!WriteDocument(w, "Unix/pkg.xml", unixDoc, options.crlf, true)) {
        return false;
    }
    if (options.oemInfo && !w.Write("Unix/OEMInfo.xml", "<OEMInfo id=\"7\"/>\n")) {
        return false;
    }
    // The payloads and the Setup.ini files below are plain files: they appear in the manifest, but
    // in neither description document, and get no ".description" file.
    if (options.binaryPayloads) {
        for (const char* payload : {"BinaryPayload32", "BinaryPayload"}) {
            const std::string folder = std::string("Windows/") + payload;
            if (!w.Write(folder + "/Setup.exe", std::string(payload) + " setup program\n") ||
                !w.Write(folder + "/Setup.dat", std::string(payload) + " setup data\n")) {
                return false;
            }
        }
    }
    for (const std::string& name : options.windowsBinarySetFolders) {
        if (!w.Write("Windows/" + name + "/Setup.ini", "[Setup]\nBinarySet=" + name + "\n"))
            return false;
    }
    // Files were recorded in writing order; sorting makes the list independent of it. After a
    // failed run the list holds what was written so far, unsorted.
    std::sort(manifest.files.begin(), manifest.files.end());
    return true;
}

}  // namespace samplemedia
