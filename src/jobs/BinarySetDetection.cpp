// The binary set of a client, for the central server's software jobs: the newer path runs the
// platform detection tool on the client through the session service's remote execution and reads
// its output; the older one asks the client's update library with an OS information request.
// Both copy the tool ("detect") and its companion ("support") to the client first.
//
// The tool is run as a command path and an argument list, never as a command line, so that
// nothing in the client's installation folder is read by a shell.
#include "src/jobs/BinarySetOutput.h"

#include <cstring>
#include <memory>

#include "platform/msg/classes/CNSessionMessages.h"
#include "platform/msg/classes/UpdatePatchesJobRequests.h"
#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/CSessionPort.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/suite/clients/DemangleHostName.h"
#include "platform/suite/clients/QDClient.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/records/JobEventIds.h"

namespace upd::jobs {

// Asks a client over the network for its binary-set name and hands it back through the caller's
// string. The newer path holds two connections at once: the server object's own network copies the
// tool, and a separate session runs it, after which this function cuts the name out of the printed
// text. The older path does the copy and the request over the server object's network alone. In
// both, the copy must come before the question, and the caller's string is written only on
// success.
std::string BinarySetNameFromOutput(const std::string& output) {
    std::string name = output;
    // For "PACKPLAT_ID=A REALPLAT_ID= B PACKPLAT_ID=C" this leaves " B PACKPLAT_ID=C".
    const auto real = name.find("REALPLAT_ID=");
    if (real != std::string::npos)
        name = name.substr(real + std::strlen("REALPLAT_ID="));
    // The search runs on the text already cut, so a "PACKPLAT_ID=" before the first marker does no
    // harm. The example is now " B ".
    const auto pack = name.rfind("PACKPLAT_ID=");
    if (pack != std::string::npos)
        name.erase(pack);
    const char* space = " \t\r\n\v\f";
    const auto first = name.find_first_not_of(space);
    // Text of white space only must end here, because substr would throw on a start position of
    // npos.
    if (first == std::string::npos)
        return "";
    // In " B " the first and last positions are both 1, so the length is 1 - 1 + 1 = 1 and the
    // name is "B".
    return name.substr(first, name.find_last_not_of(space) - first + 1);
}

}  // namespace upd::jobs

namespace {

constexpr int kInstallDirectoryKind = 4;
// Seconds, used for attaching the session and again for disconnecting it.
constexpr int kAttachTimeoutSecs = 120;
constexpr int kJobTypeCopy = 5;

}  // namespace

// `attached` carries the remote execution and m_network the file copy. True means that nothing
// failed, which includes the case where no check was made.
bool CQDPatchesUpdateDBServer::computeBinarySetNameFromClientV11(int clientId, int osId,
                                                                 bool noRetry,
                                                                 std::string& binarySetName,
                                                                 const std::string& source) {
    const char* function = "computeBinarySetNameFromClientV11";
    const long job = static_cast<long>(m_jobId);
    // For a client that is not Unix the caller's string stays as it came in, and no connection is
    // opened.
    if (!IsUnix(osId)) {
        m_log.DebugLvl(function, 1, job, "Skip binaryset check for non-Unix client Id [%d]",
                       clientId);
        return true;
    }
    std::string installDir;
    QDClient(clientId).getInstallDirectory(installDir, kInstallDirectoryKind);
    std::string host, name;
    unsigned port = 0;
    DemangleHostName(m_remoteHostName, host, name, port);
    const CSessionPort sessionPort(static_cast<uint16_t>(port), static_cast<uint16_t>(port));
    std::string localName;
    // Without a focus the local name stays empty and the attach gets null for it. With one, the
    // lowest bit of the platform type decides where the name is taken from.
    if (!QDPI_Focus::getFocus().empty()) {
        if ((m_platformType & 1) == 0)
            localName = QDPlatformInfo::getPhysicalMachine();
        else
            QDPlatformInfo::findHavrelClientName(localName);
    }

    // The nothrow form gives null when memory runs out, so the failure can be logged and raised as
    // an event rather than thrown.
    std::unique_ptr<CQdNetwork> attached(new (std::nothrow) CQdNetwork());
    if (!attached) {
        m_log.DebugLvl(function, 0, job, "Failed to allocate memory");
        RaiseUninstallEvent(clientId, upd::events::kEventNoMemory);
        return false;
    }
    m_log.DebugLvl(function, 1, job, "Attaching to %s", m_remoteHostName.c_str());
    bool timedOut = false;
    const CZuError attach = attached->Attach_RemotePort(
        host.c_str(), sessionPort, localName.empty() ? nullptr : localName.c_str(),
        kAttachTimeoutSecs, &timedOut);
    // Returning directly is fine up to here, since the reply and the copy connection do not exist
    // yet.
    if (attach.IsError()) {
        m_log.DebugLvl(function, 0, job,
                       "Failed to attach to %s: [%s], check if services are down on client",
                       m_remoteHostName.c_str(), attach.GetErrorText().c_str());
        RaiseUninstallEvent(clientId, upd::events::kEventUninstallAttachFailed);
        return false;
    }
    bool result = false;
    CNMessageBase* reply = nullptr;
    // A loop that runs once: from here on a failure must leave by `break`, not by `return`, so
    // that the reply, the owned network and the session are released below. `result` stays false
    // until the last step.
    do {
        SetRemoteAttachNames();
        m_xdrSubsystem = kXdrSubsystem;
        SetLongOperation(true);
        // The names are tested after SetRemoteAttachNames has run. An empty one ends the attempt
        // with false, without a log line or event from here.
        if (m_remoteHostName.empty() || m_localHostName.empty())
            break;
        if (!ReplaceOwnedNetwork()) {
            m_log.DebugLvl(function, 0, job, "Failed to allocate memory");
            RaiseUninstallEvent(clientId, upd::events::kEventNoMemory);
            break;
        }
        // An existing connection is used as it is. Otherwise `noRetry` chooses dllConnect(false)
        // over dllConnectWithRetry.
        if (!m_network->IsConnected() && !(noRetry ? dllConnect(false) : dllConnectWithRetry())) {
            m_log.DebugLvl(function, 0, job,
                           "Failed to attach, check if services are down on client");
            RaiseUninstallEvent(clientId, upd::events::kEventUninstallAttachFailed);
            break;
        }
        const std::string target = installDir + "/tmp";
        // The command below runs the copied file, so nothing is sent when the copy fails.
        if (!CopylooseFiles(source.c_str(), target.c_str(), {"detect", "support"}, nullptr, nullptr,
                            true))
            break;
        // With the installation folder "/opt/client" the command is "/opt/client/tmp/detect".
        const std::string command = target + "/detect";
        m_log.DebugLvl(function, 1, job, "Remote command is [%s %s] on client Id [%d]",
                       command.c_str(), "-pfinfo", clientId);
        CNSession::qdsRemoteExecRequest request;
        request.SetInt(CNSession::qdsRemoteExecRequest::kExecFlags, 1);
        request.SetString(CNSession::qdsRemoteExecRequest::kCommand, command);
        request.SetStringList(CNSession::qdsRemoteExecRequest::kArguments, {"-pfinfo"});
        CZuError error = attached->SendXMLMessage(&request, 0, -1);
        if (error.IsError()) {
            m_log.DebugLvl(function, 0, job, "Error sending message to %s: [%s]",
                           m_remoteHostName.c_str(), error.GetErrorText().c_str());
            break;
        }
        // A reply received here belongs to this function and is deleted after the loop.
        error = attached->ReceiveXMLMessage(&reply, -1);
        if (error.IsError()) {
            m_log.DebugLvl(function, 0, job, "Error receiving message from %s: [%s]",
                           m_remoteHostName.c_str(), error.GetErrorText().c_str());
            break;
        }
        // A receive without an error can still leave no object, so this test must come before the
        // tag is read.
        if (reply == nullptr) {
            m_log.DebugLvl(function, 0, job,
                           "Error: Received xml object after network operation is null(not a "
                           "hard error).");
            break;
        }
        using Reply = CNSession::qdsRemoteExecReply;
        // The field positions used below are those of the execution reply, so the tag is checked
        // before they are read.
        if (reply->getTagID() != Reply::Definition().tag) {
            m_log.DebugLvl(function, 0, job, "Unknown tag Id [%lu] found",
                           static_cast<unsigned long>(reply->getTagID()));
            break;
        }
        // A reply that carries no exit code reads as -1 and is treated as a failed command.
        const int64_t exitCode = reply->GetIntOr(Reply::kExitCode, -1);
        const std::string output = reply->GetStringOr(Reply::kStdOut);
        if (exitCode != 0) {
            m_log.DebugLvl(function, 0, job,
                           "Remote call returns error code [%d], stdout [%s], stderr [%s]",
                           static_cast<int>(exitCode), output.c_str(),
                           reply->GetStringOr(Reply::kStdErr).c_str());
            break;
        }
        // Blank output gives an empty name and the result is still true, so a caller that needs a
        // name has to test for it.
        binarySetName = upd::jobs::BinarySetNameFromOutput(output);
        m_log.DebugLvl(function, 1, job, "Output %s, binarySetName %s", output.c_str(),
                       binarySetName.c_str());
        result = true;
    } while (false);
    // Deleting null is harmless, so the paths that never received a reply need no test.
    delete reply;
    // Only a network this object owns is dropped; one that it merely uses is left in place.
    if (m_network.owns())
        m_network.Reset();
    // A failed disconnect is logged but does not change the result, as the name has already been
    // read.
    const CZuError disconnect = attached->Disconnect(kAttachTimeoutSecs);
    if (disconnect.IsError())
        m_log.DebugLvl(function, 0, job, "Error disconnecting from %s:[%s]",
                       m_remoteHostName.c_str(), disconnect.GetErrorText().c_str());
    return result;
}

bool CQDPatchesUpdateDBServer::computeBinarySetNameFromClient(int clientId, int osId,
                                                              TK_JOBTYPE jobType,
                                                              std::string& binarySetName,
                                                              const std::string& source,
                                                              bool noRetry) {
    const char* function = "computeBinarySetNameFromClient";
    const long job = static_cast<long>(m_jobId);
    std::string installDir;
    QDClient(clientId).getInstallDirectory(installDir, kInstallDirectoryKind);
    SetRemoteAttachNames();
    m_xdrSubsystem = kXdrSubsystem;
    SetLongOperation(true);
    // Nothing has been set up that the cleanup below would have to release, so a plain return is
    // enough.
    if (m_remoteHostName.empty() || m_localHostName.empty())
        return false;
    if (!ReplaceOwnedNetwork()) {
        m_log.DebugLvl(function, 0, job, "Failed to allocate memory");
        RaiseUninstallEvent(clientId, upd::events::kEventNoMemory);
        return false;
    }
    bool result = false;
    do {
        // The quick connect needs both conditions: job type 5 with `noRetry` uses
        // dllConnect(false), while another job type with `noRetry` still connects with retries.
        // The exchange below gets `noRetry` as given in either case.
        const bool quick = jobType == kJobTypeCopy && noRetry;
        if (!m_network->IsConnected() && !(quick ? dllConnect(false) : dllConnectWithRetry())) {
            m_log.DebugLvl(function, 0, job,
                           "Failed to attach, check if services are down on client");
            RaiseUninstallEvent(clientId, upd::events::kEventUninstallAttachFailed);
            break;
        }
        // The tool is copied to Unix clients only; for others the test stops at IsUnix and the
        // request goes out at once.
        if (IsUnix(osId) && !CopylooseFiles(source.c_str(), (installDir + "/temp").c_str(),
                                            {"detect", "support"}, nullptr, nullptr, true))
            break;
        UpdatePatches::OSInfoReq request;
        request.SetInt(UpdatePatches::OSInfoReq::kJobType, static_cast<int>(jobType));
        SetXMLSendMessage(&request);
        const bool exchanged = networkOperationsXML(static_cast<int>(m_jobId), clientId, noRetry);
        // The request is a local object, so the pointer to it is taken back right after the
        // exchange, before any `break` can leave its scope.
        SetXMLSendMessage(nullptr);
        if (!exchanged) {
            m_log.DebugLvl(function, 0, job,
                           "Error in netowrk operation while sending OSInfo request to client "
                           "[%d]",
                           clientId);
            break;
        }
        // The reply is part of the receive data that freeXMLReceiveData releases after the loop,
        // so it is not deleted here.
        const CNMessageBase* reply = GetXMLReceiveMessage();
        if (reply == nullptr) {
            m_log.DebugLvl(function, 0, job,
                           "Error: Received xml object after network operation is null(not a "
                           "hard error).");
            break;
        }
        using Resp = UpdatePatches::OSInfoResp;
        Resp response;
        if (reply->getTagID() == Resp::Definition().tag && !response.Assign(*reply)) {
            // The response's tag on a message of another class.
            m_log.DebugLvl(function, 0, job, "Error: Dynamic cast of receive object failed.");
            break;
        }
        std::string name;
        // A reply with another tag also ends here and is logged as a missing name; the tag test
        // comes first, so the unfilled response is not read.
        if (reply->getTagID() != Resp::Definition().tag ||
            !response.GetString(Resp::kBinarySetName, name)) {
            m_log.DebugLvl(function, 0, job, "BinarySetName is not set in the response object");
            break;
        }
        binarySetName = name;
        result = true;
    } while (false);
    // Every way out of the loop passes here, so the reply is released whether or not a name was
    // found.
    freeXMLReceiveData();
    if (m_network.owns())
        m_network.Reset();
    return result;
}
