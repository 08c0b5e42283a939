/*
 * Plays the client's side of the jobs a host hands it: removing updates, uninstalling packages and
 * installing updates. A caller asks Handles first and then passes the message to Answer, which
 * picks the job by its tag. Changes to m_client are made under m_mutex, and the lock is given up
 * before anything is sent. Replies go back on the session the request came on, while each
 * uninstalled package is reported on a new session to m_host, unless m_outcome is Silent. Update
 * jobs end with a report of the installed patch level instead.
 */
#include "tools/peer/commands/ClientJobs.h"

#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/msg/XMLDecoder.h"
#include "platform/msg/classes/TMMsgJobOption.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesJobRequests.h"
#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"
#include "platform/msg/classes/UpdatePatchesServerQuestions.h"
#include "platform/msg/classes/UpdatePatchesUninstall.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/frame/QdsControlIds.h"
#include "src/shared/records/JobEventIds.h"
#include "tools/peer/PeerOutput.h"

namespace peer {
namespace {

// The job manager's job type of an uninstall, and the statuses of a finished one.
constexpr int kJobTypeRemoveSoftware = 4;
// ReportUninstalled picks between these two by m_outcome: 4003 for Reboot, 4013 otherwise.
constexpr int kStatusUninstalled = 4013;
constexpr int kStatusUninstalledReboot = 4003;
// The base packages of a Unix client: an input file that names no package removes them.
constexpr int kUnixBasePackages[] = {1002, 1003};

// The client name of a mangled host name ("host*client*port"), or the whole name.
std::string ClientNameOf(const std::string& hostName) {
    // For "srv*node1*1500" the stars are at 3 and 9, so the name is the 5 characters from 4:
    // "node1". Without a second star everything after the first is taken.
    const auto first = hostName.find('*');
    if (first == std::string::npos)
        return hostName;
    const auto second = hostName.find('*', first + 1);
    const std::string client = hostName.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    // "srv**1500" has nothing between its stars, so the whole name is returned and the caller
    // never gets an empty name out of a non-empty one.
    return client.empty() ? hostName : client;
}

// The input file's name as the central server writes it: the client name with the characters
// that file systems refuse replaced, and "-input.xml".
std::string InputFileName(const std::string& hostName) {
    // The stars of a host name returned whole are replaced too: "srv**1500" becomes
    // "srv__1500-input.xml".
    std::string name = ClientNameOf(hostName);
    for (char& c : name)
        if (std::string_view("/:*?\"<>|%").find(c) != std::string_view::npos)
            c = '_';
    // An empty host name gives just "-input.xml", which AnswerUnixUninstall tests for to tell that
    // no client was named.
    return name + "-input.xml";
}

// The package ids of a newer client's request ("702 703 ") or the one id of an older one's.
std::vector<int> RequestedPackages(const UpdatePatches::RemoveSoftware& request) {
    std::vector<int> ids;
    using R = UpdatePatches::RemoveSoftware;
    // The list wins when both fields are set, and the single id is then not looked at.
    if (request.isSet(R::kPackageIds)) {
        std::istringstream words(request.GetStringOr(R::kPackageIds));
        // Reading stops at the first word that is not a number: "702 703 x 704" gives 702 and 703.
        // A number that is zero, negative or above the largest 32-bit int is passed over, so the
        // cast cannot change an id. Duplicates are kept.
        for (long long id = 0; words >> id;)
            if (id > 0 && id <= 0x7FFFFFFF)
                ids.push_back(static_cast<int>(id));
    } else if (request.isSet(R::kPackageId)) {
        const int64_t id = request.GetIntOr(R::kPackageId, 0);
        if (id > 0 && id <= 0x7FFFFFFF)
            ids.push_back(static_cast<int>(id));
    }
    return ids;
}

// The packages the first client composition of a set-up selects.
std::vector<int> SelectedPackages(const QDInstallManager::ClientSetUp& setUp) {
    // A set-up that lacks the composition, the selection or the package list gives an empty
    // result, not an error; the caller then falls back to the base packages.
    std::vector<int> ids;
    const auto* compositions =
        setUp.GetObjectList(QDInstallManager::ClientSetUp::kClientComposition);
    if (compositions == nullptr || compositions->empty())
        return ids;
    // Only the first composition counts; packages of later ones are not uninstalled.
    const CNMessageBase* selection =
        (*compositions)[0].GetObject(QDInstallManager::ClientsComposition::kPackageSelection);
    const auto* packages =
        selection ? selection->GetObjectList(QDInstallManager::PackageSelection::kPackages)
                  : nullptr;
    for (std::size_t i = 0; packages != nullptr && i < packages->size(); ++i) {
        const int64_t id =
            (*packages)[i].GetIntOr(QDInstallManager::PackageInformation::kPackageId, 0);
        if (id > 0 && id <= 0x7FFFFFFF)
            ids.push_back(static_cast<int>(id));
    }
    return ids;
}

// Logs a failed send itself, so callers only pass the result on.
bool Send(CQdNetwork* session, CNMessageBase& reply, const std::string& tag) {
    const CZuError error = session->SendXMLMessage(&reply, 0, -1);
    if (error.IsError())
        Say(tag + "reply failed: " + error.GetErrorText());
    return error.IsSuccess();
}

}  // namespace

// These are the three requests Answer can route. A tag added here needs its own branch there, or
// it would be treated as a Unix uninstall.
bool ClientJobs::Handles(qdsDataFormat format, uint32_t type) const {
    return format == qdsDataFormatXML &&
           (type == UpdatePatches::RemoveUpdatesJobReq::Definition().tag ||
            type == UpdatePatches::RemoveSoftware::Definition().tag ||
            type == UpdatePatches::PerformOperationOnRemoteClient::Definition().tag);
}

// The result tells whether the replies that were due could be sent, not whether the job succeeded:
// a refused job whose refusal went out still gives true.
bool ClientJobs::Answer(CQdNetwork* session, uint32_t type, const std::string& payload,
                        const std::string& tag) const {
    if (type == UpdatePatches::RemoveUpdatesJobReq::Definition().tag)
        return AnswerRemoveUpdates(session, payload, tag);
    if (type == UpdatePatches::RemoveSoftware::Definition().tag) {
        // This request gets no reply on the session, so even an unreadable one counts as answered.
        RemoveSoftware(payload, tag);
        return true;
    }
    // Taken for every type not matched above, which is why Handles must have accepted the message
    // before.
    return AnswerUnixUninstall(session, payload, tag);
}

bool ClientJobs::AnswerRemoveUpdates(CQdNetwork* session, const std::string& payload,
                                     const std::string& tag) const {
    using Request = UpdatePatches::RemoveUpdatesJobReq;
    using Options = TMMsg::RemoveUpdatesJobOptions;
    UpdatePatches::RemoveUpdatesJobStatus reply;
    // Every early exit goes through here, so the host gets a return code of 1 and the reason, and
    // the log shows the same words.
    const auto refuse = [&](const std::string& why) {
        Say(tag + "remove-updates request refused: " + why);
        reply.SetInt(UpdatePatches::RemoveUpdatesJobStatus::kReturnCode, 1);
        reply.SetString(UpdatePatches::RemoveUpdatesJobStatus::kErrorStr, why);
        return Send(session, reply, tag);
    };
    Request request;
    if (XMLDecoder::unSerialize(payload, request) != 0)
        return refuse("unreadable remove-updates request");
    // The removal options sit two objects deep; if either level is missing, removal ends up null
    // and the request is refused.
    const CNMessageBase* option = request.GetObject(Request::kUpdateOption);
    const CNMessageBase* removal =
        option ? option->GetObject(TMMsg::UpdateOption::kRemoveUpdatesJobOptions) : nullptr;
    if (removal == nullptr)
        return refuse("the request names no removal");
    // Only a request for database updates alone is refused. With both flags set, the removal goes
    // on and the database flag has no further effect.
    const bool binary = removal->GetIntOr(Options::kRemoveBinaryUpdates, 0) != 0;
    const bool database = removal->GetIntOr(Options::kRemoveDBUpdates, 0) != 0;
    if (database && !binary)
        return refuse("no database updates are installed on this client");
    // Left empty, it puts no time limit on the removal. A time in the request counts only when the
    // point-in-time flag is set; the flag without a time is refused, so that it cannot turn into a
    // removal without a limit.
    std::optional<int64_t> after;
    if (removal->GetIntOr(Options::kPointInTime, 0) != 0) {
        if (!request.isSet(Request::kRetractTillTime))
            return refuse("a point-in-time removal without its time");
        after = request.GetIntOr(Request::kRetractTillTime, 0);
    }
    std::string why;
    int removed = 0;
    {
        // The block ends the lock before the reply and the report go out, so a slow host does not
        // keep other jobs from the client.
        std::lock_guard<std::mutex> lock(m_mutex);
        removed = m_client.RemoveUpdates(after, why);
    }
    // A negative count means failure, with the reason in why. Zero is a success and is answered as
    // "removed 0 update(s)".
    if (removed < 0)
        return refuse(why);
    const std::string done = "removed " + std::to_string(removed) + " update(s)" +
                             (after ? " installed after " + std::to_string(*after) : std::string());
    Say(tag + "job " + std::to_string(request.GetIntOr(Request::kJobId, 0)) + ": " + done);
    reply.SetInt(UpdatePatches::RemoveUpdatesJobStatus::kReturnCode, 0);
    reply.SetString(UpdatePatches::RemoveUpdatesJobStatus::kErrorStr, done);
    // The answer goes first and the patch level after it. If the answer cannot be sent, no level
    // is reported, although the updates are already removed.
    if (!Send(session, reply, tag))
        return false;
    std::string summary;
    // A failed report is only logged: the request itself has been answered by then, so the result
    // stays true.
    const bool reported = ReportInstalledLevel(m_host, m_client, summary);
    Say(tag + (reported ? "reported the patch level: " : "patch-level report failed: ") + summary);
    return true;
}

void ClientJobs::RemoveSoftware(const std::string& payload, const std::string& tag) const {
    UpdatePatches::RemoveSoftware request;
    if (XMLDecoder::unSerialize(payload, request) != 0) {
        Say(tag + "unreadable uninstall request, nothing uninstalled");
        return;
    }
    // A missing job id becomes 0, and a request without usable package ids gives an empty list,
    // which uninstalls nothing.
    Uninstall(request.GetIntOr(UpdatePatches::RemoveSoftware::kJobId, 0),
              RequestedPackages(request), tag);
}

// The reply goes out once the input file has been read and before any package is removed. Its
// error code of 0 therefore means the job was accepted; how each package fared is told by the
// later reports.
bool ClientJobs::AnswerUnixUninstall(CQdNetwork* session, const std::string& payload,
                                     const std::string& tag) const {
    using Request = UpdatePatches::PerformOperationOnRemoteClient;
    UpdatePatches::GenericResponse reply;
    const auto refuse = [&](const std::string& why) {
        Say(tag + "uninstall refused: " + why);
        reply.SetInt(UpdatePatches::GenericResponse::kErrorCode, 1);
        reply.SetString(UpdatePatches::GenericResponse::kErrorStr, why);
        return Send(session, reply, tag);
    };
    Request request;
    if (XMLDecoder::unSerialize(payload, request) != 0)
        return refuse("unreadable uninstall request");
    const CNMessageBase* info = request.GetObject(Request::kRemClientInfo);
    const std::string name =
        InputFileName(info ? info->GetStringOr(UpdatePatches::RemClientInfo::kHostName) : "");
    // The name is joined to the client's folder below, so one that starts with ".." is refused
    // together with the empty one.
    if (name == "-input.xml" || name.rfind("..", 0) == 0)
        return refuse("the request names no client");
    // Newer clients find the file in their push-install folder, older ones in their own.
    std::filesystem::path file = m_client.Folder() / "PushInstall" / name;
    // With an error code passed in, a failing check returns false instead of throwing, and the
    // older location is tried.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        file = m_client.Folder() / name;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that could not be opened leaves the stream failed. An empty one does not, since the
    // copy marks the output stream, so the text is tested as well.
    if (!in || text.str().empty())
        return refuse("no input file " + name);
    QDInstallManager::ClientSetUp setUp;
    if (XMLDecoder::unSerialize(text.str(), setUp) != 0)
        return refuse("the input file " + name + " is not a set-up description");
    std::vector<int> packages = SelectedPackages(setUp);
    // Here an empty selection means the base packages 1002 and 1003, whereas in RemoveSoftware an
    // empty list means no work.
    if (packages.empty())
        packages.assign(std::begin(kUnixBasePackages), std::end(kUnixBasePackages));
    Say(tag + "input file " + file.string() + " read: " + std::to_string(packages.size()) +
        " package(s)");
    reply.SetInt(UpdatePatches::GenericResponse::kErrorCode, 0);
    if (!Send(session, reply, tag))
        return false;
    Uninstall(request.GetIntOr(Request::kJobId, 0), packages, tag);
    return true;
}

// Takes the packages one by one, each with its own lock and its own report. One that cannot be
// removed is logged and skipped, and the rest still get their turn.
void ClientJobs::Uninstall(int64_t jobId, const std::vector<int>& packages,
                           const std::string& tag) const {
    const std::string job = "job " + std::to_string(jobId) + ": ";
    for (const int package : packages) {
        std::string why;
        bool removed = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            removed = m_client.RemovePackage(package, why);
        }
        if (!removed) {
            Say(tag + job + "package " + std::to_string(package) + " not uninstalled: " + why);
            continue;
        }
        Say(tag + job + "uninstalled package " + std::to_string(package));
        // Silent skips only the report: the package has been removed all the same.
        if (m_outcome == UninstallOutcome::Silent) {
            Say(tag + job + "the installer reports nothing");
            continue;
        }
        // A report that fails is logged and not tried again, and the package stays removed.
        if (ReportUninstalled(jobId, package, why))
            Say(tag + job + "reported package " + std::to_string(package) + " uninstalled");
        else
            Say(tag + job + "report of package " + std::to_string(package) + " failed: " + why);
    }
}

// Returns the number of changed updates, or -1 with the reason in why. After -1 the updates may
// still be in place, because a failed report does not undo the installation; the text of why tells
// the two cases apart.
int ClientJobs::InstallUpdates(int32_t jobId, const std::vector<int>& updateIds,
                               std::string& why) const {
    int changed = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        changed = m_client.InstallUpdates(updateIds, static_cast<int64_t>(std::time(nullptr)), why);
    }
    if (changed < 0)
        return -1;
    std::string summary;
    if (!ReportInstalledLevel(m_host, m_client, summary, jobId,
                              upd::events::kEventUpdatesInstalled)) {
        why = "installed, but the patch-level report failed: " + summary;
        return -1;
    }
    return changed;
}

// Opens a session for this one report, sends the status and the end of the conversation together,
// and then reads until the host confirms the end. True means the confirmation came with no refusal
// before it.
bool ClientJobs::ReportUninstalled(int64_t jobId, int packageId, std::string& why) const {
    std::string ownName;
    auto session = Connect("serve", m_host, &ownName);
    if (!session) {
        why = "cannot attach to the host";
        return false;
    }
    using Status = UpdatePatches::ClientJobStatus;
    Status status;
    status.SetInt(Status::kJobType, kJobTypeRemoveSoftware);
    status.SetInt(Status::kJobId, jobId);
    // The client is named as Connect filled it in for this session, not as the request named it.
    status.SetString(Status::kClientName, ownName);
    status.SetInt(Status::kJobStatus, m_outcome == UninstallOutcome::Reboot
                                          ? kStatusUninstalledReboot
                                          : kStatusUninstalled);
    status.SetInt(Status::kAdditionalPackage, 1);
    status.SetInt(Status::kPackageId, packageId);
    const int timeout = static_cast<int>(m_host.timeoutSecs);
    // The end of the conversation is sent only if the status went out; after a failed send the
    // loop is not entered and the error is handled at the bottom.
    CZuError error = session->SendXMLMessage(&status, 0, timeout);
    if (error.IsSuccess())
        error = session->SendRawMessage(qdsDataFormatXDR, platform::net::QDS_MSG_DISCONNECT, {},
                                        timeout);
    // Clients of newer releases are answered before the end of the conversation.
    while (error.IsSuccess()) {
        // Each round takes one message. A host that answers the status sends a GenericResponse
        // first and the confirmation next; one that does not sends the confirmation at once, and
        // the same loop serves both.
        qdsDataFormat format = qdsDataFormatNone;
        uint32_t type = 0;
        std::string payload;
        error = session->ReceiveRawMessage(&format, &type, &payload, nullptr, timeout);
        // The error is left as it is on the way out, so the check after the loop can tell a failed
        // receive from a proper end.
        if (error.IsError() || type == platform::net::QDS_MSG_DISCONNECT_REPLY)
            break;
        UpdatePatches::GenericResponse reply;
        // Only a readable GenericResponse with a nonzero code is a refusal. A code of 0 or a
        // message of another type is passed over and the wait goes on.
        if (type == reply.getTagID() && XMLDecoder::unSerialize(payload, reply) == 0 &&
            reply.GetIntOr(UpdatePatches::GenericResponse::kErrorCode, 0) != 0) {
            why = "the host refused it: " +
                  reply.GetStringOr(UpdatePatches::GenericResponse::kErrorStr);
            return false;
        }
    }
    // Reached with the first error of either send or of a receive, whose text becomes the reason.
    if (error.IsError()) {
        why = error.GetErrorText();
        return false;
    }
    return true;
}

}  // namespace peer
