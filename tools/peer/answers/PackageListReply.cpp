/*
 * Splits the entry list at its commas and writes the reply fields in the order of the wire format,
 * with the count before the entries.
 */
#include "tools/peer/answers/PackageListReply.h"

#include <vector>

#include "tools/peer/PeerXdr.h"

namespace peer {

std::string InstalledPackagesReply(const std::string& entries) {
    std::vector<std::string> packages;
    std::size_t start = 0;
    while (start <= entries.size()) {
        const std::size_t comma = entries.find(',', start);
        const std::size_t end = comma == std::string::npos ? entries.size() : comma;
        // Empty pieces are skipped: "7,,9" gives 7 and 9, and an empty list gives a count of 0.
        if (end > start)
            packages.push_back(entries.substr(start, end - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    XdrWriter w;
    w.Int(0);         // the client answered
    w.Text(nullptr);  // no error text
    w.Unsigned(static_cast<uint32_t>(packages.size()));
    for (const std::string& package : packages) w.Text(&package);
    return w.Bytes();
}

}  // namespace peer
