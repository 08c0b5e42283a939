// Client verification: whether a named source client is a valid remote software cache (or a
// proxy) for the machine that asks, and which folder that machine takes software into.
#include <string>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/UpdatePatchesServerQuestions.h"
#include "platform/net/CQdNetwork.h"
#include "platform/settings/QDPI_Base.h"
#include "src/db/procedures/bookkeeping/PatchVerifySource.h"
#include "src/server/QDPatchesUpdateDBServer.h"

// The reply starts as success and fail() overwrites that; whichever branch runs, control reaches
// the single send at the end.
bool CQDPatchesUpdateDBServer::ValidateReq() {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::ValidateReq";
    const long job = static_cast<long>(m_jobId);
    UpdatePatches::ClientVerifyResp reply;
    reply.SetInt(UpdatePatches::ClientVerifyResp::kErrorCode, 0);
    // The asking machine is the client the session's certificate names, never what it claims.
    const std::string asking = m_network != nullptr ? m_network->GetRemoteClientName() : "";

    // Stays empty when the request is missing, has another tag or gives no name; the check below
    // turns all of these into code -1.
    std::string source;
    if (m_xmlRequest != nullptr &&
        m_xmlRequest->getTagID() == UpdatePatches::ClientVerifyReq::Definition().tag)
        m_xmlRequest->GetString(UpdatePatches::ClientVerifyReq::kSourceClientName, source);

    // Records the failure but does not leave the method, so code after a call still runs; the
    // if/else chain keeps a later branch from adding a folder. The text goes through "%s" because
    // it can contain client names, which must not be read as a format.
    auto fail = [&](int code, const std::string& text) {
        reply.SetInt(UpdatePatches::ClientVerifyResp::kErrorCode, code);
        reply.SetString(UpdatePatches::ClientVerifyResp::kErrorText, text);
        m_log.DebugLvl(kFunction, 0, job, "%s", text.c_str());
    };

    if (source.empty()) {
        fail(-1, "Invalid incoming request");
    } else {
        PatchVerifySource statement(nullptr);
        // Source first, then the asking machine: the row describes the source's role but the
        // asking machine's install directory.
        statement.setValues(source.c_str(), asking.c_str());
        const int rc = getOneRow(&statement, false, -1, 0);
        if (rc == platform::db::DB_NODATA) {
            fail(-3, "Empty data retrieved");
        } else if (rc != platform::db::DB_SUCCESS) {
            // Passes the database's own code on to the asker, unlike the fixed -1, -3 and -4 of
            // the other failures.
            fail(rc, "Cannot get source and destination client details with error [" +
                         statement.getErrorStr(rc) + "]");
        } else {
            const auto* row = statement.getDataPtr();
            const std::string folder = row->oDestinationInstallDir;
            // The remote cache role is tested before the proxy role. A source flagged as both,
            // with an empty folder, therefore fails with -4 and is not given the proxy's temp
            // directory.
            if (row->oIsSourceClientRC != 0 && folder.empty()) {
                fail(-4,
                     CZuString::Format("Cannot get installation directory for client [{1}]", asking)
                         .str());
            } else if (row->oIsSourceClientRC != 0) {
                m_log.DebugLvl(kFunction, 10, job,
                               "Client [%s] is a valid Remote Client. Install directory for client "
                               "[%s] is [%s]",
                               source.c_str(), asking.c_str(), folder.c_str());
                reply.SetString(UpdatePatches::ClientVerifyResp::kFolder, folder);
            } else if (row->oIsVUZProxy != 0) {
                // For a proxy the row's install directory is not used, so an empty one is no error
                // here.
                reply.SetString(UpdatePatches::ClientVerifyResp::kFolder,
                                QDPI_Base::getVeltraneTempDirectory());
            } else {
                fail(-4,
                     CZuString::Format("Source client [{1}] is not a valid Remote Cache", source)
                         .str());
            }
        }
    }

    // Without a network the verdict has nowhere to go and is dropped, though any failure has
    // already been logged.
    if (m_network != nullptr) {
        m_log.DebugLvl(kFunction, 2, job, "Sending ClientVerify response to remote machine %s",
                       asking.c_str());
        const CZuError error = m_network->SendXMLMessage(&reply, 0, -1);
        if (error.IsError())
            m_log.DebugLvl(kFunction, 0, job,
                           "Error in sending ClientVerify response to remote machine [%s]. Error "
                           "[%s]",
                           asking.c_str(), error.GetErrorText().c_str());
    }
    // True even after a failed verification or a failed send; callers cannot read the verdict from
    // it.
    return true;
}
