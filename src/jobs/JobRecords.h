// The records that the job service hands to the central server's install-updates, remove-updates
// and remove-software jobs, and the job bodies that run them on a thread of the job pool
// (CQDPatchesUpdateDBServer::PerformOperationLocally) or of their own.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "platform/msg/classes/UpdatePatchesUninstall.h"
#include "src/server/ServerExport.h"
#include "src/shared/records/ServerRecords.h"
#include "src/shared/records/TkJobType.h"

class CQDPatchesUpdateDBServer;

// The install library's details of an install-updates job. The texts are malloc'd and belong to
// the record; their meaning is the install library's (the host's install handler states its own).
struct InstallUpdateDetails {
    static constexpr int kTexts = 10;
    char* m_texts[kTexts] = {};
    // Handed, widened to 64 bits, to the install library with the record.
    int32_t m_value = 0;
};

// An install-updates job for one client (job type 0). The details record and the text are
// malloc'd or new'd as ReleaseInstallUpdatesOP expects and belong to the record.
struct InstallUpdatesOP {
    InstallUpdateDetails* m_details = nullptr;
    int32_t m_unused = 0;
    // 2 runs the install at once on the dispatching thread; any other value queues it.
    int32_t m_runMode = 0;
    int64_t m_unused64 = 0;
    char* m_text = nullptr;
};

// Frees the ten texts and the details record (new'd), the record's text and the record (new'd).
UPD_SERVER_EXPORT void ReleaseInstallUpdatesOP(InstallUpdatesOP* op);

// What a remove-updates job takes off a client; owned by the job's caller.
struct RemoveUpdatesOptions {
    int32_t m_jobType = TK_JOBTYPE_REMOVE_UPDATES;
    // The job service's two option switches, copied into the request's update options.
    bool m_optionSwitch1 = false;
    bool m_optionSwitch2 = false;
    // 0 removes every update; any other value removes back to m_retractTillTime.
    int32_t m_pointInTime = 0;
    bool m_removeBinaryUpdates = false;
    bool m_removeDBUpdates = false;
    // Seconds since the epoch, as the job service gives it.
    int64_t m_retractTillTime = 0;
};

// A remove-updates job for one client (job type 2), as the suite's job service builds it: its
// texts are malloc'd (CopyJobText) and belong to the record with those of its client
// information; the record is new'd. The body releases it all (ReleaseInstallRemoveUpdatesOP).
struct InstallRemoveUpdatesOP {
    ZulmarinUpdateClientInfo m_clientInfo;
    int64_t m_value1 = 0;
    int64_t m_value2 = 0;
    char* m_texts[4] = {};
    char* m_localHostName = nullptr;
    // The client's network name: the target of the remote attach.
    char* m_remoteHostName = nullptr;
    int32_t m_platformType = 0;
    int32_t m_altPlatformType = 0;
};

// A malloc'd copy of a text for the records' text fields; null when memory runs out.
UPD_SERVER_EXPORT char* CopyJobText(const std::string& text);
// Frees the record's six texts, its client information's five and the record (new'd).
UPD_SERVER_EXPORT void ReleaseInstallRemoveUpdatesOP(InstallRemoveUpdatesOP* op);

// A remove-software job for one client (job type 4). The record, its quit flag and its server
// stay the caller's and must outlive the body.
struct RemoveSoftwareOP {
    uint64_t m_clientId = 0;
    std::list<uint64_t> m_packageIds;
    // What a Unix client's installer is given (its set-up and the client's description).
    UpdatePatches::PerformOperationOnRemoteClient m_request;
    bool* m_quit = nullptr;
    bool m_removeBasePackage = false;
    uint32_t m_binarySetId = 0;
    CQDPatchesUpdateDBServer* m_server = nullptr;
};

// The install-updates body: runs the install library on the record; on success releases the
// record (ReleaseInstallUpdatesOP) and returns 0, on failure leaves it and returns -1.
UPD_SERVER_EXPORT int64_t InstallUpdateReqONHV(void* op);
// The remove-updates body: builds a server for the record's client, runs RemoveUpdates and
// releases the record. 0 on success, -1 when the job failed.
UPD_SERVER_EXPORT int64_t HandleUpdateReqONHV(void* op);
// The remove-software body: the Unix or Windows uninstall of the record's packages, then for a
// Windows client the base package when it is the only one left and asked for. 0 on success,
// 1 on failure; the quit flag is written through the record's pointer.
UPD_SERVER_EXPORT int64_t HandleRemoveSWReqONHV(void* op);
