// Kind "downloadsite": a download source as the vendor lays it out, below W = DownloadSite
// (release id: Options().newReleaseId):
//   W/QDMedia/...                     the media of kind "16" (service packs side by side, their
//                                     payloads, loose updates, cumulative update packs with their
//                                     install maps), the same bytes kind "16" writes for the seed
//   W/QDMedia/<rel>/SP<v>_<txn>_R<rev>/MediaFiles.xml   UpdatePatches::FilesForRel: per OS the
//                                     files of its install media (below the service pack's folder:
//                                     the family's version file and every file of the OS's payload
//                                     folder but those of its cumulative update packs), each with
//                                     its checksum text (and, with Options().siteSizes, its size)
//   W/DownloadLists/MaintenanceReleases.xml   UpdatePatches::AvailableCumulativeUpdatePacks: for
//                                     every service pack of the media, the packs CU1..CU<cuPacks>
//   W/DownloadLists/HotfixList.xml    UpdatePatches::HotfixList: per OS of Options().osIds,
//                                     `updates` hotfixes <update name>.bin (transaction 100000 +
//                                     10 i, newer than any service pack; binary set = the OS id;
//                                     visibility 0)
//   W/<OS name>/V<release>B<build>/Updates/<hotfix>     each hotfix's file, where the hotfix list
//                                     places it for the download engine
// Options().listFaults "escape" adds names that lead out of their folders (listed, not written):
// a media file "../../../escaped.bin" of every OS and a hotfix "../../Escaped.bin" of the first.
// "bad-checksums" lists the first payload file of the first OS of every service pack with an
// empty checksum, and that of its second OS with the checksum "0xZZ", which is no number.
// With Options().siteCache the cache that a complete download leaves is written beside it, at
// the root: the media (without the media file lists) and every hotfix in the loose updates folder
// of its OS in every service pack, LooseUpdates/Updates/<hotfix>.
// Manifest: the site's files and units with paths below W, and a unit "hotfix" per hotfix (its OS,
// name, path on the site); the cache's files with their own paths.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/samplecache/SampleKinds.h"
#include "tools/samplecache/kinds/DownloadListXml.h"

namespace samplecache {

namespace {

const char* const kSiteFolder = "DownloadSite";

struct SiteServicePack {
    std::string folder;  // QDMedia/<rel>/SP<v>_<txn>_R<rev>
    int major = 0;
    int transactionId = 0;
    int revision = 0;
    std::vector<int> osIds;
};

struct SiteHotfix {
    int osId;
    std::string name;
    std::string path;  // below the site
};

std::string FamilyOf(int osId) {
    return IsUnixOS(osId) ? "Unix" : "Windows";
}

std::string PayloadFolder(int osId) {
    if (!IsUnixOS(osId))
        return osId == 1 ? "BinaryPayload32" : "BinaryPayload";
    return OSName(osId);
}

bool HasFault(const SampleOptions& o, const char* fault) {
    return std::find(o.listFaults.begin(), o.listFaults.end(), fault) != o.listFaults.end();
}

bool Escapes(const SampleOptions& o) {
    return HasFault(o, "escape");
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The service packs of the media, from the units kind "16" wrote ("SP<v>_<txn>_R<rev>").
std::vector<SiteServicePack> ServicePacks(const SampleManifest& media) {
    std::map<std::string, SiteServicePack> packs;
    for (const ManifestUnit& unit : media.units) {
        if (unit.kind != "sp")
            continue;
        SiteServicePack& sp = packs[unit.path];
        sp.folder = unit.path;
        std::sscanf(unit.name.c_str(), "SP%d_%d_R%d", &sp.major, &sp.transactionId, &sp.revision);
        sp.osIds.push_back(unit.osId);
    }
    std::vector<SiteServicePack> out;
    for (auto& [folder, sp] : packs) out.push_back(sp);
    return out;
}

// UpdatePatches::FilesForRel of one service pack: the install media of each of its systems.
std::string MediaFileList(const SampleManifest& media, const SiteServicePack& sp, int releaseId,
                          bool escape, bool badChecksums, bool sizes) {
    std::string xml = "<FilesForRel relId=\"" + std::to_string(releaseId) + "\" spFolderName=\"" +
                      sp.folder.substr(sp.folder.rfind('/') + 1) + "\"><filesForOS>";
    for (size_t index = 0; index < sp.osIds.size(); ++index) {
        const int osId = sp.osIds[index];
        const std::string family = sp.folder + "/" + FamilyOf(osId) + "/";
        const std::string payload = family + PayloadFolder(osId) + "/";
        const std::string packs = payload + "LooseUpdates/CU";
        const std::string versionFile = family + (IsUnixOS(osId) ? "version" : "version.txt");
        // With "bad-checksums", what the first payload file of the first two OSes is listed with.
        const char* badChecksum = !badChecksums ? nullptr
                                  : index == 0  ? ""
                                  : index == 1  ? "0xZZ"
                                                : nullptr;
        xml += "<FilesForOS osId=\"" + std::to_string(osId) + "\"><mediaFiles>";
        for (const ManifestFile& file : media.files) {
            const bool inPayload = StartsWith(file.path, payload) && !StartsWith(file.path, packs);
            if (file.path != versionFile && !inPayload)
                continue;
            std::string checksum = file.checksum;
            if (inPayload && badChecksum != nullptr) {
                checksum = badChecksum;
                badChecksum = nullptr;
            }
            xml += "<BinaryV11 checksum=\"" + checksum + "\" path=\"" +
                   file.path.substr(sp.folder.size() + 1) + "\"" +
                   (sizes ? " size=\"" + std::to_string(file.size) + "\"" : std::string()) + "/>";
        }
        if (escape)
            xml += "<BinaryV11 checksum=\"1\" path=\"../../../escaped.bin\"/>";
        xml += "</mediaFiles></FilesForOS>";
    }
    return xml + "</filesForOS></FilesForRel>\n";
}

std::string PackList(const std::vector<SiteServicePack>& packs, int releaseId, int cuPacks) {
    std::string xml = "<AvailableCumulativeUpdatePacks><AvailableCUs>";
    for (const SiteServicePack& sp : packs) {
        xml += "<AvailableCUEntry><SPVersion>" +
               ServicePackVersionXml(releaseId, sp.major, sp.transactionId, sp.revision) +
               "</SPVersion><UpdatePack>";
        for (int n = 1; n <= cuPacks; ++n) xml += UpdatePackXml(n);
        xml += "</UpdatePack></AvailableCUEntry>";
    }
    return xml + "</AvailableCUs></AvailableCumulativeUpdatePacks>\n";
}

std::vector<SiteHotfix> WriteHotfixes(SampleWriter& site, std::string& list) {
    const SampleOptions& o = site.Options();
    const std::string release = "V" + std::to_string(o.newReleaseId - 5) + "B" +
                                std::to_string(BuildNumber(o.newReleaseId));
    std::vector<SiteHotfix> hotfixes;
    list = "<HotfixList><Hotfix>";
    for (int osId : o.osIds) {
        if (osId <= 0 || osId == 5 || osId >= 35)
            continue;
        for (int i = 0; i < o.updatesPerOS; ++i) {
            const std::string name = site.UpdateName(o.newReleaseId, osId, "") + ".bin";
            const std::string path = OSName(osId) + "/" + release + "/Updates/" + name;
            const std::string checksum = site.WriteBinary(path, osId);
            site.AddUnit("hotfix", o.newReleaseId, osId, "", name, path);
            list += HotfixXml(name, 100000 + 10 * i, osId, 0, checksum);
            hotfixes.push_back({osId, name, path});
        }
    }
    if (Escapes(o) && !hotfixes.empty())
        list += HotfixXml("../../Escaped.bin", 100000, hotfixes.front().osId, 0, "1");
    list += "</Hotfix></HotfixList>\n";
    return hotfixes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The cache a complete download leaves: the site's media and every hotfix in the loose updates
// of its OS in every service pack.
void WriteCompleteCache(SampleWriter& writer, const SampleManifest& site,
                        const std::vector<SiteServicePack>& packs,
                        const std::vector<SiteHotfix>& hotfixes) {
    const std::string root = writer.Options().root + "/" + kSiteFolder + "/";
    for (const ManifestFile& file : site.files) {
        const std::string list = "/MediaFiles.xml";
        const bool isList =
            file.path.size() > list.size() &&
            file.path.compare(file.path.size() - list.size(), list.size(), list) == 0;
        const bool media = StartsWith(file.path, "QDMedia/") && !isList;
        if (media && writer.Ok())
            writer.WriteFile(file.path, ReadBytes(root + file.path), file.osId);
    }
    for (const SiteServicePack& sp : packs) {
        for (const SiteHotfix& hotfix : hotfixes) {
            bool served = false;
            for (int osId : sp.osIds) served = served || osId == hotfix.osId;
            if (!served || !writer.Ok())
                continue;
            writer.WriteFile(sp.folder + "/" + FamilyOf(hotfix.osId) + "/" +
                                 PayloadFolder(hotfix.osId) + "/LooseUpdates/Updates/" +
                                 hotfix.name,
                             ReadBytes(root + hotfix.path), hotfix.osId);
        }
    }
}

}  // namespace

void WriteDownloadSite(SampleWriter& writer) {
    const SampleOptions& o = writer.Options();
    for (const std::string& fault : o.listFaults) {
        if (fault != "escape" && fault != "bad-checksums") {
            writer.Fail(
                "kind downloadsite knows only the list faults 'escape' and "
                "'bad-checksums', not '" +
                fault + "'");
            return;
        }
    }
    if (o.newReleaseId < 16) {
        writer.Fail("kind downloadsite needs a release id of 16 or above");
        return;
    }
    // The site is written by a writer of its own from the same seed: its media are the bytes
    // kind "16" writes.
    SampleOptions siteOptions = o;
    siteOptions.root = o.root + "/" + kSiteFolder;
    SampleManifest siteManifest;
    SampleWriter site(siteOptions, siteManifest);
    WriteLayout16(site);
    const std::vector<SiteServicePack> packs = ServicePacks(siteManifest);
    const SampleManifest media = siteManifest;
    for (const SiteServicePack& sp : packs) {
        if (site.Ok())
            site.WriteFile(sp.folder + "/MediaFiles.xml",
                           MediaFileList(media, sp, o.newReleaseId, Escapes(o),
                                         HasFault(o, "bad-checksums"), o.siteSizes),
                           sp.osIds.front());
    }
    if (site.Ok())
        site.WriteFile("DownloadLists/MaintenanceReleases.xml",
                       PackList(packs, o.newReleaseId, o.cuPacks), 0);
    std::string hotfixList;
    const std::vector<SiteHotfix> hotfixes = WriteHotfixes(site, hotfixList);
    if (site.Ok())
        site.WriteFile("DownloadLists/HotfixList.xml", hotfixList, 0);
    if (site.Ok() && o.siteAppliance)
        WriteApplianceFolder(site, "QDAppliance");
    if (!site.Ok()) {
        writer.Fail(site.Error());
        return;
    }
    writer.Merge(siteManifest, kSiteFolder);
    if (o.siteCache)
        WriteCompleteCache(writer, siteManifest, packs, hotfixes);
}

}  // namespace samplecache
