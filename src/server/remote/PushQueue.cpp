/*
 * Matches the network session's running counts of sent and answered pushes against a queue of
 * files still awaiting confirmation. Push adds a file at the back once its request has gone out,
 * and confirmations leave from the front, so the queue stays in push order. A failure settles
 * which file is to blame and then empties the queue. Finish has to follow the last Push, because
 * answers may still be outstanding then.
 */
#include "src/server/remote/PushQueue.h"

#include "platform/net/CQdNetwork.h"

namespace upd::server::remote {

void PushQueue::ConfirmAnswered(uint64_t before) {
    const uint64_t answered = m_network.QueuedFileRequestsAnswered();
    // Numbers rise from front to back, so the first file that does not qualify ends the loop. With
    // 3, 4 and 5 queued, 5 answered and `before` 4, only 3 is confirmed.
    while (!m_sent.empty() && m_sent.front().number <= answered && m_sent.front().number < before) {
        m_confirmed(m_sent.front());
        m_sent.pop_front();
    }
}

// Pushes before a refused one are confirmed first. If the refused number is not in the queue,
// `failed` stays `current`.
void PushQueue::TakeFailed(const PushedFile& current, int timeoutSecs, PushedFile& failed) {
    const uint64_t refused = m_network.ReportedFileRefusal();
    failed = current;
    if (refused != 0) {
        ConfirmAnswered(refused);
        for (const PushedFile& file : m_sent)
            if (file.number == refused)
                failed = file;
    } else {
        ConfirmAnswered();
        // An empty file name marks the call from Finish, which has no current file to blame.
        if (current.fileName.empty() && !m_sent.empty())
            failed = m_sent.front();
    }
    // What was sent after the failure has no confirmed outcome; its answers are taken and
    // dropped, so that none of them is taken for the answer of a later push of the session.
    m_sent.clear();
    if (m_network.IsConnectionGood()) {
        bool timedOut = false;
        m_network.FinishFileRequests(timeoutSecs, &timedOut);
    }
}

CZuError PushQueue::Push(PushedFile file, qdsFilexferRequest* request,
                         qdsFilexferRequest80* request80, int timeoutSecs, PushedFile& failed) {
    const uint64_t sentBefore = m_network.QueuedFileRequestsSent();
    bool timedOut = false;
    const CZuError error = request80 != nullptr
                               ? m_network.QueueFileRequestImpersonate(
                                     file.sourceFolder.c_str(), request80, timeoutSecs, &timedOut)
                               : m_network.QueueFileRequest(file.sourceFolder.c_str(), request,
                                                            timeoutSecs, &timedOut);
    // An error can arise before or after the request goes out; only a changed count shows that it
    // went.
    const bool sent = m_network.QueuedFileRequestsSent() != sentBefore;
    if (sent) {
        file.number = m_network.QueuedFileRequestsSent();
        // Queued even when the call returned an error, so that TakeFailed can find this file if it
        // is the one refused.
        m_sent.push_back(file);
    }
    if (error.IsSuccess()) {
        ConfirmAnswered();
        return error;
    }
    if (!sent && m_network.ReportedFileRefusal() == 0 && m_network.IsConnectionGood()) {
        // This file failed here (its source cannot be read); an earlier refusal goes first.
        const CZuError earlier = Finish(timeoutSecs, failed);
        if (earlier.IsError())
            return earlier;
    }
    // An unsent file gets here still carrying number 0 and is reported through `current`.
    TakeFailed(file, timeoutSecs, failed);
    return error;
}

CZuError PushQueue::Finish(int timeoutSecs, PushedFile& failed) {
    bool timedOut = false;
    const CZuError error = m_network.FinishFileRequests(timeoutSecs, &timedOut);
    if (error.IsSuccess()) {
        ConfirmAnswered();
        return error;
    }
    TakeFailed(PushedFile{}, timeoutSecs, failed);
    return error;
}

}  // namespace upd::server::remote
