// The file pushes of one copy operation, sent without a round trip each (CQdNetwork's queued
// pushes), and what was sent and is not yet confirmed: a file counts as transferred only once the
// peer has stored it, and a refusal that arrives a few files later is still reported with the
// name and folders of the file it concerns. Nothing queued after a failure counts as success.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/base/CZuError.h"

class CQdNetwork;
struct qdsFilexferRequest;
struct qdsFilexferRequest80;

namespace upd::server::remote {

// Which request pushed a file, and so which log line reports its failure.
enum class PushKind { Loose, Tree, TreeWithCredentials };

struct PushedFile {
    std::string fileName;
    std::string sourceFolder;
    std::string destFolder;
    PushKind kind = PushKind::Loose;
    uint64_t number = 0;  // CQdNetwork's number of the queued push
};

class PushQueue {
  public:
    // `confirmed` is called for every file the peer stored, in the order pushed.
    PushQueue(CQdNetwork& network, std::function<void(const PushedFile&)> confirmed)
        : m_network(network), m_confirmed(std::move(confirmed)) {}
    PushQueue(const PushQueue&) = delete;
    PushQueue& operator=(const PushQueue&) = delete;

    // Pushes one file (`request` or `request80`, the other null). On failure `failed` gets the
    // file the failure concerns: an earlier one the peer refused, or this one. A failure of this
    // file before it was sent reports the earlier files' answers first, so that the first
    // failure in push order is the one reported.
    CZuError Push(PushedFile file, qdsFilexferRequest* request, qdsFilexferRequest80* request80,
                  int timeoutSecs, PushedFile& failed);
    // Waits for the answers still to come. On failure `failed` gets the refused file, or the
    // oldest unconfirmed one when the session failed.
    CZuError Finish(int timeoutSecs, PushedFile& failed);
    bool Empty() const { return m_sent.empty(); }

  private:
    // Confirms the sent files the peer has answered, up to (not including) push `before`.
    void ConfirmAnswered(uint64_t before = UINT64_MAX);
    // After a failure of the network layer: which file it concerns; the rest is dropped.
    void TakeFailed(const PushedFile& current, int timeoutSecs, PushedFile& failed);

    CQdNetwork& m_network;
    std::function<void(const PushedFile&)> m_confirmed;
    std::deque<PushedFile> m_sent;
};

}  // namespace upd::server::remote
