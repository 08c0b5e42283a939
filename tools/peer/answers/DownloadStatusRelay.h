// The peer as the central server's communication service for the poller of the remote caches'
// downloads from the content delivery network: the poller sends its status requests
// (UpdatePatches::AkamaiDownloadReq) to the central server's own address, and the communication
// service there passes each one on to the central server's update service (upd-host serve),
// which keeps the caches' reports, and passes its answer back unchanged.
//
// Only the central server's own sessions are passed on: the update service answers the relay as
// the central server (its certificate is the relay's), so a session of any other machine would
// otherwise read every cache's reports. Others are answered with a GenericResponse that refuses.
#pragma once

#include <cstdint>
#include <string>

#include "tools/peer/PeerSession.h"

class CQdNetwork;

namespace peer {

class DownloadStatusRelay {
  public:
    // `updateService`: where the update service listens, with the central server's certificate;
    // `central`: the central server's certificate name.
    DownloadStatusRelay(Target updateService, std::string central)
        : m_updateService(std::move(updateService)), m_central(std::move(central)) {}

    static bool Handles(uint32_t xmlTag);
    // Passes the request on and the answer back; false when the session cannot go on.
    bool Answer(CQdNetwork* session, uint32_t xmlTag, const std::string& payload,
                std::string& summary) const;

  private:
    Target m_updateService;
    std::string m_central;
};

}  // namespace peer
