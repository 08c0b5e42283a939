// The peer as a Unix appliance remote cache: answers the central server's repository-data
// question from the platform description pushed into its appliance folder, its registry
// question from this process's settings, and its OS patch question with the Unix appliance
// patch files its cache folder holds (each with its size and standard CRC-32).
#pragma once

#include <cstdint>
#include <string>

class CQdNetwork;

namespace peer {

class RemoteCacheAnswer;

// Whether the XML message is one of the appliance requests.
bool IsApplianceRequest(uint32_t type);
// Answers it for the remote cache (only the central server's sessions are served); false when
// the reply could not be sent.
bool AnswerApplianceRequest(CQdNetwork* session, const RemoteCacheAnswer& cache, uint32_t type,
                            const std::string& payload, const std::string& tag);

}  // namespace peer
