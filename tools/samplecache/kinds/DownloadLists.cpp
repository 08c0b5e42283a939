// Kind "downloadlists": the list files a download source publishes beside its downloads, and the
// files they name, below D = DownloadLists (release id: Options().newReleaseId):
//   D/MaintenanceReleases.xml      UpdatePatches::AvailableCumulativeUpdatePacks: one entry per
//                                  service pack of Options().spVersions (SP<major>, transaction
//                                  1000 + major, revision 1, the release's build), each listing
//                                  the packs CU1..CU<cuPacks> (transaction 2000 + n, name
//                                  "Maintenance Release <n>")
//   D/CU<n>/CumulativeUpdatePack.xml   UpdatePatches::CumulativeUpdatePack of pack n: `updates`
//                                  updates of the first OS (binary set = that OS id), each with
//                                  its binaries D/CU<n>/Updates/<update>/<package>/file<i> and
//                                  Updates/<update>/Config/update.ini, one "Stub" binary per
//                                  update (listed, not written), and the pack's own
//                                  Config/QDUpdatePack_Update.ini
//   D/HotfixList.xml               UpdatePatches::HotfixList: per OS of Options().osIds,
//                                  `updates` hotfixes <update name>.bin whose i-th (from 0) has
//                                  transaction id 500 + 10 i, visibility flag i % 3 and binary
//                                  set id = the OS id; each file is written to D/Hotfixes/<name>
// Manifest units: "cupack" per pack (sp = the first service pack, path D/CU<n>) and "hotfix" per
// hotfix (its OS, name, path D/Hotfixes/<name>). Options().listFaults adds what a download
// source may publish and the readers must withstand:
//   "crlf"        every line of the three list files ends in CR LF
//   "unknown-os"  a hotfix "UnknownOS.bin" of binary set 999, which no operating system has
//   "duplicates"  pack CU1 listed twice for the first service pack, the first binary of each pack
//                 listed twice, the first hotfix of the first OS listed twice
//   "escape"      a hotfix "../../Escaped.bin" and a pack binary "../../../escaped.dll", names
//                 that lead out of their folders (listed, not written)
#include <algorithm>
#include <string>
#include <vector>

#include "tools/samplecache/InstallMapXml.h"
#include "tools/samplecache/SampleKinds.h"
#include "tools/samplecache/kinds/DownloadListXml.h"

namespace samplecache {

namespace {

const char* const kListsFolder = "DownloadLists";

bool HasFault(const SampleOptions& o, const char* fault) {
    return std::find(o.listFaults.begin(), o.listFaults.end(), fault) != o.listFaults.end();
}

// One element a line; with "crlf" every line ends in CR LF.
std::string Lines(const SampleOptions& o, const std::vector<std::string>& lines) {
    const char* end = HasFault(o, "crlf") ? "\r\n" : "\n";
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

int TransactionOf(int major) {
    return 1000 + major;
}

std::string SPVersionXml(int releaseId, int major) {
    return ServicePackVersionXml(releaseId, major, TransactionOf(major), 1);
}

void WritePackList(SampleWriter& writer, int osId) {
    const SampleOptions& o = writer.Options();
    std::vector<std::string> lines{"<AvailableCumulativeUpdatePacks>", "<AvailableCUs>"};
    for (int major : o.spVersions) {
        lines.push_back("<AvailableCUEntry>");
        lines.push_back("<SPVersion>");  // the field, then the message in it
        lines.push_back(SPVersionXml(o.newReleaseId, major));
        lines.push_back("</SPVersion>");
        lines.push_back("<UpdatePack>");
        for (int n = 1; n <= o.cuPacks; ++n) lines.push_back(UpdatePackXml(n));
        if (HasFault(o, "duplicates") && o.cuPacks > 0 && major == o.spVersions.front())
            lines.push_back(UpdatePackXml(1));
        lines.push_back("</UpdatePack>");
        lines.push_back("</AvailableCUEntry>");
    }
    lines.push_back("</AvailableCUs>");
    lines.push_back("</AvailableCumulativeUpdatePacks>");
    writer.WriteFile(std::string(kListsFolder) + "/MaintenanceReleases.xml", Lines(o, lines), osId);
}

// Inserts `element` as the first binary of every package of the map's text, or of the first
// package only.
void InsertBinary(std::string& xml, const std::string& element, bool firstOnly = false) {
    const std::string open = "<binaries>";
    for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        xml.insert(at + open.size(), element);
        if (firstOnly)
            return;
    }
}

// The first binary element of the text, as written.
std::string FirstBinary(const std::string& xml) {
    const size_t start = xml.find("<Binary ");
    return start == std::string::npos ? std::string()
                                      : xml.substr(start, xml.find("/>", start) + 2 - start);
}

void WritePack(SampleWriter& writer, int osId, int number) {
    const SampleOptions& o = writer.Options();
    const std::string name = "CU" + std::to_string(number);
    const std::string folder = std::string(kListsFolder) + "/" + name;
    const std::string sp = o.spVersions.empty() ? "" : std::to_string(o.spVersions.front());
    writer.AddUnit("cupack", o.newReleaseId, osId, sp, name, folder);
    std::vector<MapUpdate> updates;
    for (int i = 0; i < o.updatesPerOS; ++i) {
        const std::string update = writer.UpdateName(o.newReleaseId, osId, sp);
        std::string path = folder;
        path.append("/Updates/").append(update);
        MapUpdate map{update, {}, writer.WriteUpdateFolder(path, update, o.newReleaseId, osId, "")};
        map.configFiles.push_back(
            {"Config/update.ini",
             writer.WriteFile(path + "/Config/update.ini", "[NAME]=" + update + "\n", osId), 0});
        for (WrittenFile& file : map.binaries)
            file.relative = "Updates/" + update + "/" + file.relative;
        for (WrittenFile& file : map.configFiles)
            file.relative = "Updates/" + update + "/" + file.relative;
        updates.push_back(map);
    }
    std::vector<WrittenFile> config{
        {"Config/QDUpdatePack_Update.ini",
         writer.WriteFile(folder + "/Config/QDUpdatePack_Update.ini",
                          "[NAME]=" + name + "\n[CUVersion]=" + std::to_string(number) + "\n",
                          osId),
         0}};
    std::string xml = CumulativeUpdatePackXml(name, config, updates, std::vector<int>{osId});
    const std::string duplicate = FirstBinary(xml);
    InsertBinary(xml, "<Binary checksum=\"0\" path=\"stub.bin\" kind=\"Stub\"/>");
    if (HasFault(o, "duplicates") && !duplicate.empty())
        InsertBinary(xml, duplicate, true);
    if (HasFault(o, "escape"))
        InsertBinary(xml, "<Binary checksum=\"1\" path=\"../../../escaped.dll\" kind=\"Binary\"/>",
                     true);
    // One element a line, so that "crlf" reaches every line of the file.
    std::vector<std::string> lines;
    for (size_t start = 0; start < xml.size();) {
        const size_t end = xml.find('>', start);
        const std::string element =
            xml.substr(start, end == std::string::npos ? end : end + 1 - start);
        if (element.find_first_not_of('\n') != std::string::npos)
            lines.push_back(element);
        start = end == std::string::npos ? xml.size() : end + 1;
    }
    writer.WriteFile(folder + "/CumulativeUpdatePack.xml", Lines(o, lines), osId);
}

void WriteHotfixList(SampleWriter& writer) {
    const SampleOptions& o = writer.Options();
    const std::string folder = std::string(kListsFolder) + "/Hotfixes/";
    std::vector<std::string> lines{"<HotfixList>", "<Hotfix>"};
    std::string first;
    for (int osId : o.osIds) {
        if (osId <= 0 || osId >= 35)
            continue;
        for (int i = 0; i < o.updatesPerOS; ++i) {
            const std::string name = writer.UpdateName(o.newReleaseId, osId, "") + ".bin";
            const std::string checksum = writer.WriteBinary(folder + name, osId);
            writer.AddUnit("hotfix", o.newReleaseId, osId, "", name, folder + name);
            lines.push_back(HotfixXml(name, 500 + 10 * i, osId, i % 3, checksum));
            if (first.empty())
                first = lines.back();
        }
    }
    if (HasFault(o, "duplicates") && !first.empty())
        lines.push_back(first);
    if (HasFault(o, "unknown-os"))
        lines.push_back(HotfixXml("UnknownOS.bin", 900, 999, 0, "0"));
    if (HasFault(o, "escape"))
        lines.push_back(
            HotfixXml("../../Escaped.bin", 900, o.osIds.empty() ? 1 : o.osIds.front(), 0, "0"));
    lines.push_back("</Hotfix>");
    lines.push_back("</HotfixList>");
    writer.WriteFile(std::string(kListsFolder) + "/HotfixList.xml", Lines(o, lines), 0);
}

}  // namespace

std::string ServicePackVersionXml(int releaseId, int major, int transactionId, int revision) {
    return "<SPVersion spNumber=\"" + std::to_string(major) + "\" spMinor=\"0\" revisionId=\"" +
           std::to_string(revision) + "\" transactionId=\"" + std::to_string(transactionId) +
           "\" RelId=\"" + std::to_string(releaseId) + "\" build=\"" +
           std::to_string(BuildNumber(releaseId)) + "\"/>";
}

std::string UpdatePackXml(int number) {
    return "<UpdatePack packNumber=\"" + std::to_string(number) + "\" transactionId=\"" +
           std::to_string(2000 + number) + "\" name=\"Maintenance Release " +
           std::to_string(number) + "\"/>";
}

std::string HotfixXml(const std::string& name, int transactionId, int binarySetId, int visibility,
                      const std::string& checksum) {
    return "<HotfixListEntry name=\"" + name + "\" transactionId=\"" +
           std::to_string(transactionId) + "\" binarySetId=\"" + std::to_string(binarySetId) +
           "\" visibilityFlag=\"" + std::to_string(visibility) + "\" checksum=\"" + checksum +
           "\"/>";
}

void WriteDownloadLists(SampleWriter& writer) {
    const SampleOptions& o = writer.Options();
    for (const std::string& fault : o.listFaults) {
        if (fault != "crlf" && fault != "unknown-os" && fault != "duplicates" &&
            fault != "escape") {
            writer.Fail("unknown list fault '" + fault + "'");
            return;
        }
    }
    if (o.newReleaseId < 16) {
        writer.Fail("kind downloadlists needs a release id of 16 or above");
        return;
    }
    const int packOS = o.osIds.empty() ? 1 : o.osIds.front();
    WritePackList(writer, packOS);
    for (int n = 1; n <= o.cuPacks && writer.Ok(); ++n) WritePack(writer, packOS, n);
    if (writer.Ok())
        WriteHotfixList(writer);
}

}  // namespace samplecache
