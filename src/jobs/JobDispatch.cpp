// The dispatch of one client's job onto the central server's job pool, and the install-updates
// body. The pool is initialised by the first dispatch of the process (InitJobThreadPool guards it
// against concurrent first calls) and kept until the library is unloaded.
#include <openssl/crypto.h>

#include <cstdlib>

#include "platform/clock/Clock.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/packages/HandleInstallUpdateReqONHV.h"
#include "src/jobs/JobPauses.h"
#include "src/jobs/JobRecords.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

constexpr const char* kDispatch = "PerformOperationLocally";
constexpr int32_t kRunModeAtOnce = 2;

// The pool runs functions of its own signature; the bodies' results are their threads' exit
// values, which nobody reads. The bodies talk TLS. The pool is built when the library is loaded,
// before the TLS library sets itself up, so its workers outlive the TLS library's clean-up at exit
// and their per-thread TLS state would never be freed: each body frees it when it ends (the next
// body on the thread sets it up again).
template <int64_t (*Body)(void*)>
void* RunOnPool(void* op) {
    Body(op);
    OPENSSL_thread_stop();
    return nullptr;
}

long long DetailsValue(const InstallUpdatesOP& op) {
    return op.m_details != nullptr ? static_cast<long long>(op.m_details->m_value) : 0;
}

}  // namespace

void ReleaseInstallUpdatesOP(InstallUpdatesOP* op) {
    if (op == nullptr)
        return;
    if (op->m_details != nullptr) {
        for (char*& text : op->m_details->m_texts) {
            std::free(text);
            text = nullptr;
        }
        delete op->m_details;
    }
    std::free(op->m_text);
    delete op;
}

int64_t InstallUpdateReqONHV(void* argument) {
    auto* op = static_cast<InstallUpdatesOP*>(argument);
    EvDebug log;
    if (op == nullptr || !HandleInstallUpdateReqONHV(op, DetailsValue(*op))) {
        log.DebugLvl("InstallUpdateReqONHV", 0, "Failed to process InstallUpdatesOP request");
        return -1;
    }
    ReleaseInstallUpdatesOP(op);
    return 0;
}

int64_t CQDPatchesUpdateDBServer::PerformOperationLocally(void* op, TK_JOBTYPE jobType) {
    const long job = static_cast<long>(m_jobId);
    if (op == nullptr) {
        m_log.DebugLvl(kDispatch, 0, job, "No operation record given for job type [%d]",
                       static_cast<int>(jobType));
        return -1;
    }
    // getThreadPoolCount gives the size from the settings (low 32 bits) or its default, and says
    // which in the log; the job pool takes it as the sync-up pool does.
    if (!InitJobThreadPool(static_cast<int>(getThreadPoolCount()), m_log))
        return -1;
    QdThreadPool::WorkFunction body = nullptr;
    switch (jobType) {
        case TK_JOBTYPE_REMOVE_UPDATES:
            body = RunOnPool<HandleUpdateReqONHV>;
            break;
        case TK_JOBTYPE_INSTALL_UPDATES: {
            auto* install = static_cast<InstallUpdatesOP*>(op);
            if (install->m_runMode == kRunModeAtOnce)
                return HandleInstallUpdateReqONHV(install, DetailsValue(*install)) ? 1 : -1;
            body = RunOnPool<InstallUpdateReqONHV>;
            break;
        }
        case TK_JOBTYPE_REMOVE_SOFTWARE:
            body = RunOnPool<HandleRemoveSWReqONHV>;
            break;
        default:
            m_log.DebugLvl(kDispatch, 0, job, "Unknown job type [%d]", static_cast<int>(jobType));
            return -1;
    }
    const int threadId = m_threadPool.doWork(body, op);
    if (threadId == 0) {
        m_log.DebugLvl(kDispatch, 0, job, "Failed to start thread");
        return -1;
    }
    m_log.DebugLvl(kDispatch, 1, job,
                   "Successfully launched thread with Id [%lu].Wait for 10 seconds before "
                   "processing next client.",
                   static_cast<unsigned long>(threadId));
    // The clients of a job start at most one every 10 seconds.
    ZUSLEEP_InTeRnAl(upd::jobs::CurrentJobPauses().pacingMs);
    return 1;
}
