// The progress thread of a sync run (SyncupProgress.h).
#include "src/agents/syncup/SyncupProgress.h"

#include "platform/clock/Clock.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"
#include "platform/suite/packages/QDPatchUpdateClnt.h"
#include "src/agents/syncup/CentralServerSession.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

constexpr const char* kFunction = "RCTransferGUIFunc";
constexpr long long kPollPeriodMs = 5000;

// One poll: asks the central server for the job's transferred-file count and reports the
// increase over `lastReported`. False when no update server could be made.
bool PollTransferCount(const RCTransferThreadArg& arg, long long& lastReported) {
    EvDebug& log = *arg.log;
    UpdatePatches::RCTransferInfoReq request;
    UpdatePatches::RCTransferInfoReq reply;
    // The cast cannot wrap a negative id, because RCTransferGUIFunc turns away any jobId of zero
    // or less before polling.
    request.SetUInt64(UpdatePatches::RCTransferInfoReq::kJobId, static_cast<uint64_t>(arg.jobId));
    request.SetInt(UpdatePatches::RCTransferInfoReq::kFilesCount, 0);

    auto server =
        upd::agents::MakeCentralServerSession(static_cast<uint64_t>(arg.jobId), log, kFunction);
    if (!server)
        return false;
    // A failed exchange still returns true, so the loop tries again next period. lastReported is
    // untouched, so the next good reply also covers the files missed here.
    if (!server->SendAndReceiveRCTransferCountMsg(&request, &reply)) {
        log.Debug(kFunction, "Cannot receive XML response");
        return true;
    }
    // The -1 default sends a reply without a count into the error branch, while a real 0 passes as
    // valid.
    const long long count = reply.GetIntOr(UpdatePatches::RCTransferInfoReq::kFilesCount, -1);
    if (count < 0) {
        log.Debug(kFunction, "Error detected when query files count [%lld]", count);
    } else if (count > lastReported) {
        // The server's count is a running total but the client takes increments: with lastReported
        // 40 and count 55 it adds 15. An equal or lower count reports nothing and keeps the old
        // mark.
        arg.progressClient->addFilesDownloaded(count - lastReported);
        arg.progressClient->sendUpdate();
        log.DebugLvl(kFunction, 8, "Add files count [%lld], previously transferred [%lld]", count,
                     lastReported);
        lastReported = count;
    }
    return true;
}

}  // namespace

void SyncupStopFlag::Set() {
    {
        // The flag changes under the mutex that WaitFor holds while testing it, so a waiter cannot
        // miss the change between its test and its sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
    }
    m_changed.notify_all();
}

bool SyncupStopFlag::IsSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

bool SyncupStopFlag::WaitFor(long long ms) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return platform::clock::WaitUntil(m_changed, lock, ms, [this] { return m_set; });
}

int RCTransferGUIFunc(RCTransferThreadArg* arg) {
    if (arg == nullptr || arg->stopFlag == nullptr || arg->progressClient == nullptr ||
        arg->log == nullptr || arg->jobId <= 0) {
        // A local log is needed because arg or arg->log may be the null pointer that failed the
        // check.
        EvDebug own;
        own.Debug(kFunction, "Input param is invalid");
        return 0;
    }
    long long lastReported = 0;
    for (;;) {
        // The pass that sees the flag is the last one and still reports what arrived.
        const bool last = arg->stopFlag->IsSet();
        if (last)
            arg->log->DebugLvl(kFunction, 1, "Stop signal received, stop file count update");
        if (!PollTransferCount(*arg, lastReported) || last)
            return 0;
        // The result can be ignored, since the next pass reads the flag again before its poll.
        arg->stopFlag->WaitFor(kPollPeriodMs);
    }
}
