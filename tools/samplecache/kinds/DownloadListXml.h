// The elements of the list files a download source publishes (kinds "downloadlists" and
// "downloadsite"), in the system's XML message form.
#pragma once

#include <string>

namespace samplecache {

// UpdatePatches::SPVersion of a service pack of the release id.
std::string ServicePackVersionXml(int releaseId, int major, int transactionId, int revision);
// UpdatePatches::UpdatePack of pack `number` (transaction 2000 + number, "Maintenance Release n").
std::string UpdatePackXml(int number);
// UpdatePatches::HotfixListEntry.
std::string HotfixXml(const std::string& name, int transactionId, int binarySetId, int visibility,
                      const std::string& checksum);

}  // namespace samplecache
