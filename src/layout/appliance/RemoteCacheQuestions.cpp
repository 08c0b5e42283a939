// The two questions the central server asks a Unix appliance remote cache before it pushes
// anything: which repository-data archives its Unix platform description leads to, and whether
// an appliance upgrade is running on it.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "src/layout/appliance/ApplianceNames.h"
#include "src/server/QDPatchesUpdateDBServer.h"

using upd::layout::appliance::IsAcceptedRepoDataPath;
using upd::layout::appliance::kPlatformInfoName;
using UpdatePatches::PerformRegKeyOperation;
using UpdatePatches::QDApplianceUnixPlatforms;
using UpdatePatches::QDUnixPlatform;
using UpdatePatches::QDUnixPlatformOS;
using UpdatePatches::RegKey;
using UpdatePatches::RegKeyOperation;

namespace {

// The same two names build the question and pick out its answer in the reply. The comparison is
// exact, including upper and lower case.
constexpr const char kUpgradeSection[] = "Dorvane";
constexpr const char kUpgradeValue[] = "sMantrelUpgradeInProgress";

}  // namespace

// Returns 0 when the reply was read, 1 when it cannot be serialized or names a refused path, and 2
// when it carries no platform list. A 0 does not promise a path, since platforms without one are
// skipped. Accepted paths are added to whatever the set already holds, and the set is left alone
// on 1 and 2.
int CQDPatchesUpdateDBServer::RetrieveRepoDataPathFromRC(const std::string& remoteCacheName,
                                                         std::set<std::string>& paths) {
    static const char* const kTag = "RetrieveRepoDataPathFromRC";
    const long job = static_cast<long>(m_jobId);
    UpdatePatches::QDApplianceUnixRepoDataPath request;
    request.SetString(UpdatePatches::QDApplianceUnixRepoDataPath::kPlatformInfoFile,
                      kPlatformInfoName);
    QDApplianceUnixPlatforms reply;
    m_log.DebugLvl(kTag, 1, job, "Request to retrieve repodata path from remove cache client [%s]",
                   remoteCacheName.c_str());
    // A failed exchange leaves the reply empty, which is reported below.
    if (SendAndRecieveUnixRepoDataPathMsg(&request, &reply)) {
        // The text is needed only for the log line, yet a reply that cannot be serialized ends the
        // call with 1.
        std::string text;
        if (reply.serialize(text) != 0) {
            m_log.DebugLvl(kTag, 0, job,
                           "Unable to serialize response recieved for Unix repodata path from [%s]",
                           remoteCacheName.c_str());
            return 1;
        }
        m_log.DebugLvl(kTag, 2, job, "Response recieved is [%s] for [%s]", text.c_str(),
                       remoteCacheName.c_str());
    }
    // Tells a reply without any platform list from one whose platforms merely lack a path; the
    // latter goes through the loop and returns 0.
    if (!reply.isSet(QDApplianceUnixPlatforms::kPlatforms)) {
        m_log.DebugLvl(kTag, 0, job, "Empty Unix repodata path received from [%s]",
                       remoteCacheName.c_str());
        return 2;
    }
    // The paths are taken only when every one of them names an archive in the Unix folder: they
    // are pushed from the central cache and name its mini configuration files.
    std::set<std::string> found;
    std::vector<QDUnixPlatform> platforms;
    reply.GetObjectList(QDApplianceUnixPlatforms::kPlatforms, platforms);
    for (const QDUnixPlatform& platform : platforms) {
        const CNMessageBase* os = platform.GetObject(QDUnixPlatform::kOS);
        // A platform with no OS section or no path is passed over and does not spoil the others.
        if (os == nullptr) {
            m_log.DebugLvl(kTag, 1, job, "OS section is not set, continuing");
            continue;
        }
        std::string path;
        if (!os->GetString(QDUnixPlatformOS::kRepoDataPath, path)) {
            m_log.DebugLvl(kTag, 1, job, "repodata_path section is not set, continuing");
            continue;
        }
        // One refused path discards the whole reply. With "Unix/a.tar" followed by "../b.tar" the
        // call returns 1, and the first path is lost along with the local set.
        if (!IsAcceptedRepoDataPath(path)) {
            m_log.DebugLvl(kTag, 0, job,
                           "Refusing repodata_path [%s] from [%s]: it must name a .tar archive "
                           "directly in the Unix appliance folder",
                           path.c_str(), remoteCacheName.c_str());
            return 1;
        }
        m_log.DebugLvl(kTag, 1, job, "Found repodata_path set to [%s]", path.c_str());
        // Platforms that share an archive collapse into one entry. The number of entries matters
        // for such sets: storeXMLRespToFile writes no file when it is given more than one path.
        found.insert(path);
    }
    // Reached only after every platform has been looked at, so the caller never receives part of a
    // refused reply.
    paths.insert(found.begin(), found.end());
    return 0;
}

// Every failure answers true: a request or reply that cannot be serialized, a failed exchange, or
// an error code from the remote cache. True therefore means "running or unknown", and only the log
// tells which. False needs a reply that was read without error and did not say "yes".
bool CQDPatchesUpdateDBServer::IsMantrelUpgradeRunningOnRC() {
    static const char* const kTag = "[IsMantrelUpgradeRunningOnRC]";
    const long job = static_cast<long>(m_jobId);
    RegKey key;
    key.SetString(RegKey::kSection, kUpgradeSection);
    key.SetString(RegKey::kValueName, kUpgradeValue);
    key.SetInt(RegKey::kValueType, 2);
    RegKeyOperation operation;
    // The question is nested as key, operation, request, and the reply is taken apart below in the
    // same shape.
    operation.SetObject(RegKeyOperation::kRegKey, key);
    operation.SetInt(RegKeyOperation::kOperation, 1);
    PerformRegKeyOperation request;
    request.AppendObject(PerformRegKeyOperation::kRegKeyOperations, operation);
    PerformRegKeyOperation reply;

    std::string text;
    if (request.serialize(text) != 0) {
        m_log.DebugLvl(kTag, 0, job, "Failed to serialize PerformRegKeyOperation request");
        return true;
    }
    m_log.DebugLvl(kTag, 2, job, "Request to check if mantrel upgrade is running on client [%s]",
                   text.c_str());
    if (!SendAndRecievePerformRegKeyOperationMsg(&request, &reply)) {
        m_log.DebugLvl(kTag, 0, job, "Failed to check if mantrel upgrade is running on on client");
        return true;
    }
    // The string still holds the request's text at this point; clearing it keeps that out of the
    // logged response.
    text.clear();
    if (reply.serialize(text) != 0) {
        m_log.DebugLvl(kTag, 0, job,
                       "Unable to serialize response recieved for PerformRegKeyOperation");
        return true;
    }
    m_log.DebugLvl(kTag, 2, job, "Response recieved is [%s]", text.c_str());
    // A reply without an error code reads as 0 and so counts as a success.
    const int64_t errorCode = reply.GetIntOr(PerformRegKeyOperation::kErrorCode, 0);
    if (errorCode != 0) {
        m_log.DebugLvl(kTag, 0, job,
                       "Request to check if mantrel upgrade is running returned with error code "
                       "[%d], error message [%s]",
                       static_cast<int>(errorCode),
                       reply.GetStringOr(PerformRegKeyOperation::kErrorStr).c_str());
        return true;
    }
    std::vector<RegKeyOperation> operations;
    reply.GetObjectList(PerformRegKeyOperation::kRegKeyOperations, operations);
    for (const RegKeyOperation& answered : operations) {
        const CNMessageBase* answeredKey = answered.GetObject(RegKeyOperation::kRegKey);
        // Entries with no key, or about another section or value, are not the answer to this
        // question and are skipped.
        if (answeredKey == nullptr ||
            answeredKey->GetStringOr(RegKey::kSection) != kUpgradeSection ||
            answeredKey->GetStringOr(RegKey::kValueName) != kUpgradeValue)
            continue;
        std::string data = answeredKey->GetStringOr(RegKey::kValueData);
        // An empty value is not taken as a "no": the search goes on, and a later matching entry
        // can still decide.
        if (data.empty())
            continue;
        // The first operation with a value decides.
        std::transform(data.begin(), data.end(), data.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The value is in lower case by now, so "Yes" and "YES" match as well. Any other text,
        // such as "true" or "1", counts as not running.
        if (data == "yes") {
            m_log.DebugLvl(kTag, 1, job, "Mantrel upgrade is in progress");
            return true;
        }
        // A first value of "no" ends the search, even if a later entry says "yes".
        break;
    }
    // Also reached when the reply lists no operations, or none that match with a value: a missing
    // answer means no upgrade, whereas a failed question means true.
    m_log.DebugLvl(kTag, 1, job, "Mantrel upgrade is not in progress");
    return false;
}
