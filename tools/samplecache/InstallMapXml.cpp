/*
 * Turns lists of written files and updates into install map text by joining strings, without
 * touching the disk. The public functions choose the root element and share the helpers for file
 * lists, configuration files and binary sets. One function builds an update's element both for its
 * own map and inside a pack or service pack, so the form stays the same in both. Paths and
 * checksums are taken as given, so callers must make the paths relative to the right folder first.
 */
#include "tools/samplecache/InstallMapXml.h"

#include <map>

namespace samplecache {

namespace {

// Works in one pass over the input, so the '&' of an inserted entity is not escaped again: a<b&c
// becomes a&lt;b&amp;c. An apostrophe passes through, which is fine because the attributes here
// are in double quotes.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Files(const std::vector<WrittenFile>& files) {
    std::string xml = "<files>";
    for (const WrittenFile& f : files) {
        xml +=
            "<File name=\"" + Escape(f.relative) + "\" checksum=\"" + Escape(f.checksum) + "\"/>";
    }
    return xml + "</files>";
}

// `className` goes into the tags unescaped, so it must be a valid element name; the callers here
// pass literals.
std::string ConfigFiles(const char* className, const std::vector<WrittenFile>& files) {
    return std::string("<configFiles><") + className + ">" + Files(files) + "</" + className +
           "></configFiles>";
}

// One binary set per id, each holding all the binaries grouped by package, in the order packages
// first appear.
std::string BinarySets(const std::vector<WrittenFile>& binaries,
                       const std::vector<int>& binarySetIds) {
    std::vector<int> order;
    std::map<int, std::string> byPackage;
    for (const WrittenFile& b : binaries) {
        // This test must come before the += below, because operator[] inserts the key. Binaries of
        // packages 7, 3, 7 give the order 7, 3, with both binaries of 7 in one string; walking the
        // map itself would give 3, 7.
        if (!byPackage.count(b.packageId)) {
            order.push_back(b.packageId);
        }
        byPackage[b.packageId] += "<Binary checksum=\"" + Escape(b.checksum) + "\" path=\"" +
                                  Escape(b.relative) + "\" kind=\"Binary\"/>";
    }
    std::string xml = "<binarySets>";
    // The package strings are built once and repeated for each set, so the sets differ only in id
    // and name. An empty id list leaves an empty <binarySets> and drops the binaries from the map.
    for (int binarySetId : binarySetIds) {
        xml += "<BinarySet id=\"" + std::to_string(binarySetId) + "\" name=\"" +
               Escape(OSName(binarySetId)) + "\"><packages>";
        for (int id : order) {
            xml += "<Package id=\"" + std::to_string(id) + "\"><binaries>" + byPackage[id] +
                   "</binaries></Package>";
        }
        xml += "</packages></BinarySet>";
    }
    return xml + "</binarySets>";
}

std::string Updates(const std::vector<MapUpdate>& updates, const std::vector<int>& binarySetIds) {
    std::string xml = "<updates>";
    for (const MapUpdate& u : updates) {
        xml += SingleUpdateXml(u, binarySetIds);
    }
    return xml + "</updates>";
}

}  // namespace

// Ends without a newline because the element is also nested in the larger maps; a caller that
// writes it as a file of its own adds one.
std::string SingleUpdateXml(const MapUpdate& update, const std::vector<int>& binarySetIds) {
    return "<SingleUpdate name=\"" + Escape(update.name) + "\">" +
           ConfigFiles("UpdateConfigFiles", update.configFiles) +
           BinarySets(update.binaries, binarySetIds) + "</SingleUpdate>";
}

std::string CumulativeUpdatePackXml(const std::string& name,
                                    const std::vector<WrittenFile>& configFiles,
                                    const std::vector<MapUpdate>& updates,
                                    const std::vector<int>& binarySetIds) {
    return "<CumulativeUpdatePack name=\"" + Escape(name) + "\">" +
           ConfigFiles("UpdatePackConfigFiles", configFiles) + Updates(updates, binarySetIds) +
           "</CumulativeUpdatePack>\n";
}

std::string ServicePackXml(const std::vector<WrittenFile>& configFiles,
                           const std::vector<MapUpdate>& updates,
                           const std::vector<int>& binarySetIds) {
    return "<ServicePack>" + ConfigFiles("ServicePackConfigFiles", configFiles) +
           Updates(updates, binarySetIds) + "</ServicePack>\n";
}

std::string InstallFilesXml(const std::vector<WrittenFile>& files) {
    return "<InstallFiles>" + Files(files) + "</InstallFiles>\n";
}

}  // namespace samplecache
