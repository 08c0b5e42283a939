#include "host/init/EventMessages.h"

#include <cstdio>
#include <set>

namespace host {

const std::vector<EventMessage>& KnownEventMessages() {
    // The arguments are those the raising code passes, in its order.
    static const std::vector<EventMessage> messages = {
        {0x44000005, "The download configuration cannot be used"},
        {0x44000012, "Not enough space, or the disk is full, for {1} (needed {2}, free {3} KB)"},
        {0x44000040, "The remote cache is in sync with the central cache"},
        {0x44000046, "Cannot fetch {1} to {2}"},
        {0x4400004A, "The remote cache is not in sync with the central cache"},
        {0x44000050, "Client id {1} misses updates for application type {2}: {3}"},
        {0x44000051, "The updates were installed on the client"},
        {0x44000052, "The install on client {1} failed or is pending"},
        {0x44000061, "The job was interrupted"},
        {0x4400006E, "The remote client has not enough free space"},
        {0x4400006F, "Cannot attach to the remote client"},
        {0x44000073, "Removing the updates failed on the client"},
        {0x44000074, "The client returned no result for the removal of updates"},
        {0x44000077, "The patch-level report of the client could not be stored"},
        {0x4400008A, "The client's installed packages could not be brought into line"},
        {0x440000AB, "The uninstall on the client timed out (see Install.log on the client)"},
        {0x440000C0, "The operating system's folder of the install media is missing or empty"},
        {0x440000D3, "The removal of updates was launched on the client"},
        {0x440000D8, "A package stayed installed after its uninstall"},
        {0x440000D9, "Every package was uninstalled; no reboot is needed"},
        {0x440000DB, "There is no package to uninstall on the client"},
        {0x440000E0, "Cannot attach to the client's update service (are its services running?)"},
        {0x440000FF, "The software cache is locked by a running job, or its lock failed"},
        {0x44000100, "Cannot read the location of the central patch directory"},
        {0x44000101, "The software cache operation failed"},
        {0x44000102, "The software cache operation succeeded"},
        {0x44000103, "Unrecognised or invalid software cache operation"},
        {0x4400010E, "The uninstall on the client started"},
        {0x44000116, "The client's release does not support software cache operations"},
        {0x44000119, "Services restarted on client {1}"},
        {0x4400011A, "Failed to restart the services on client {1}"},
        {0x4400012F, "A package was uninstalled"},
        {0x44000143, "Cannot tell whether the clients match the baseline: {1}"},
        {0x44000166, "The cache is locked by a running install job"},
        {0x44000167, "The cache is locked by a running download or copy to the cache"},
        {0x4400016F,
         "Client {1} does not match the baseline (client {2}, updates {3}; baseline {4}, "
         "updates {5})"},
        {0x44000191, "Out of memory"},
        {0x44000198, "Every package was uninstalled; a reboot is needed"},
        {0x44000199, "Cannot reach the client for the job"},
        {0x4400019A, "Cannot reach the client for the job"},
        {0x4400019B, "Cannot reach the client for the job"},
        {0x440001A3, "Cannot find the latest service pack"},
        {0x440001D7, "Removing files from the software cache failed"},
        {0x440001D8, "Cannot find the files of the cumulative update pack"},
        {0x440001E0, "Cannot reach the copy source {1}"},
        {0x440001EE, "Sending to or receiving from the remote client failed"},
        {0x44000205, "Cannot reach the download source {1}"},
    };
    return messages;
}

std::string EventPlaceholderText(long long id) {
    char text[48];
    std::snprintf(text, sizeof text, "Update job event 0x%08llX", id);
    return text;
}

int PlaceholderCount(const std::string& text) {
    std::set<char> seen;
    for (std::size_t at = 0; at + 2 < text.size(); ++at) {
        if (text[at] == '{' && text[at + 1] >= '1' && text[at + 1] <= '9' && text[at + 2] == '}')
            seen.insert(text[at + 1]);
    }
    return static_cast<int>(seen.size());
}

}  // namespace host
