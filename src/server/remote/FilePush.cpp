// Pushing update files to a client or a remote cache over the server's attached session: a list
// of loose files, and a whole folder tree with the filters of a remote-cache copy.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/fs/CZuDirectory.h"
#include "platform/fs/CZuFile.h"
#include "platform/net/CQdNetwork.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/remote/FilePushNames.h"
#include "src/server/remote/RemoteSettings.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/text/ListHelpers.h"

using namespace upd::server::remote;

namespace {

bool SameName(const std::string& a, const char* b) {
    return b != nullptr && strcasecmp(a.c_str(), b) == 0;
}

bool Given(const char* text) {
    return text != nullptr && *text != '\0';
}

// Copies a text into a fixed request field; false when it does not fit with its terminator.
template <std::size_t N>
bool SetField(char (&field)[N], const std::string& text) {
    if (text.size() >= N)
        return false;
    std::snprintf(field, N, "%s", text.c_str());
    return true;
}

bool UseRsync(bool rsyncAllowed, EvDebug& log, long job) {
    const bool configured = SwitchSet(kUseRsyncValue);
    if (configured)
        log.DebugLvl("UseRsync", 10, job, "Using rsync for copy");
    return rsyncAllowed && configured;
}

}  // namespace

bool CQDPatchesUpdateDBServer::CopylooseFiles(const char* localFolder, const char* remoteFolder,
                                              std::list<std::string> names,
                                              const char* remoteUserName, const char*,
                                              bool rsyncAllowed) {
    const char* function = "CopylooseFiles";
    const long job = static_cast<long>(m_jobId);
    const std::string local = localFolder != nullptr ? localFolder : "";
    const std::string remote = remoteFolder != nullptr ? remoteFolder : "";
    if (local.empty() || !nPatchDownload::CPatchInstallCommon::IsFolderExisted(local)) {
        m_errorText = CZuString::Format("Failed to open the dir {1}", local);
        m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
        return false;
    }
    const bool rsync = UseRsync(rsyncAllowed, m_log, job);
    if (m_network == nullptr) {
        m_log.DebugLvl(function, 0, job, "No available session created.");
        return false;
    }
    for (const std::string& name : names) {
        std::string subFolder, fileName, sourceFolder, destFolder;
        if (!SplitLooseFileName(name, subFolder, fileName) ||
            !JoinPushPath(local, subFolder, kMaxPushPath, sourceFolder) ||
            !JoinPushPath(remote, subFolder, kMaxPushPath, destFolder)) {
            m_errorText = CZuString::Format("The file name {1} cannot be pushed", name);
            m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
            return false;
        }
        qdsFilexferRequest request;
        request.fileKind = 1;
        request.transferMode = rsync ? 8 : 1;
        request.jobId = m_jobId;
        if (!SetField(request.fileName, fileName) || !SetField(request.destFolder, destFolder) ||
            (remoteUserName != nullptr && !SetField(request.userName, remoteUserName))) {
            m_errorText = CZuString::Format("The file name {1} cannot be pushed", name);
            m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
            return false;
        }
        m_network->SetSubSystemId(static_cast<int>(kXdrSubsystem));
        bool timedOut = false;
        const CZuError error =
            m_network->PutFileRequest(sourceFolder.c_str(), &request, kFilePushSecs, &timedOut);
        if (error.IsError()) {
            m_log.DebugLvl(function, 0, job,
                           "QDSession::putFile() returned error [%lx:%s] while transferring file "
                           "[%s] from source dir [%s] to dest dir[%s] ",
                           static_cast<unsigned long>(error.GetErrorCode()),
                           error.GetErrorText().c_str(), fileName.c_str(), sourceFolder.c_str(),
                           destFolder.c_str());
            disconnect();
            m_errorText =
                CZuString::Format("QDSession::putFile() returned error {1}", error.GetErrorCode());
            return false;
        }
        m_log.DebugLvl(function, 10, job, "Transferred file [%s] to remote client [%s]",
                       fileName.c_str(), m_network->GetPeerName().c_str());
    }
    return true;
}

bool CQDPatchesUpdateDBServer::CopyAllPatchFiles(
    char* sourceRoot, char* destRoot, char** relativePath, std::vector<PInfo*> updates,
    bool& insideUpdates, char* unusedText, bool copyAll, char* remoteUserName, char* remotePassword,
    char* osFolder, bool restricted, char* extraFolder, unsigned long unusedNumber,
    bool pushWithCredentials, bool rsyncAllowed) {
    const char* function = "CopyAllPatchFiles";
    const long job = static_cast<long>(m_jobId);
    const bool rsync = UseRsync(rsyncAllowed, m_log, job);
    const std::string srcRoot = sourceRoot != nullptr ? sourceRoot : "";
    const std::string dstRoot = destRoot != nullptr ? destRoot : "";
    const std::string relative =
        relativePath != nullptr && *relativePath != nullptr ? *relativePath : "";
    std::string current, destFolder;
    if (!JoinPushPath(srcRoot, relative, kMaxPushPath, current) ||
        !JoinPushPath(dstRoot, relative, kMaxPushPath, destFolder)) {
        m_errorText = CZuString::Format("The folder name {1}/{2} is too long", srcRoot, relative);
        m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
        return false;
    }
    if (m_network == nullptr) {
        m_log.DebugLvl(function, 0, job, "No available session created.");
        return false;
    }
    CZuDirectory folder;
    CZuError error = folder.Open(current.c_str(), "*");
    if (error.IsError()) {
        m_errorText = CZuString::Format("Failed to open the dir {1}. Error:{2}", current,
                                        error.GetErrorText());
        m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
        return false;
    }
    for (;;) {
        SZuDirEntry entry;
        bool end = false;
        error = folder.GetEntry(entry, end);
        if (error.IsError()) {
            m_errorText = CZuString::Format("Failed to read the dir {1}. Error:{2}", current,
                                            error.GetErrorText());
            m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
            return false;
        }
        if (end)
            break;
        std::string entryPath;
        if (!JoinPushPath(current, entry.name, kMaxPushPath, entryPath)) {
            m_errorText =
                CZuString::Format("The file name {1}/{2} is too long", current, entry.name);
            m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
            return false;
        }
        struct stat info {};
        error = CZuFile::Lstat(entryPath.c_str(), &info);
        if (error.IsError()) {
            m_errorText = CZuString::Format("Failed to stat the file {1}. Error:{2}", entryPath,
                                            error.GetErrorText());
            m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
            return false;
        }
        // A link could lead the copy anywhere on this machine: the walk pushes only what lies
        // in the tree itself.
        if (S_ISLNK(info.st_mode)) {
            m_log.DebugLvl(function, 1, job, "Skipping symbolic link [%s]", entryPath.c_str());
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            const bool before = insideUpdates;
            bool descend = true;
            char* childOsFolder = osFolder;
            bool childRestricted = false;
            const bool isUpdates = SameName(entry.name, "Updates");
            if (copyAll) {
            } else if (isUpdates) {
                insideUpdates = true;
            } else if (insideUpdates && Given(osFolder)) {
                descend = SameName(entry.name, osFolder);
                childOsFolder = nullptr;
            } else if (insideUpdates) {
                descend = FindInList(entry.name.c_str(), updates);
                insideUpdates = false;
                childRestricted = Given(extraFolder);
            } else if (restricted) {
                descend = SameName(entry.name, "linux-glibc2.3-x86_64") ||
                          SameName(entry.name, "Config") || SameName(entry.name, "UpdateFiles") ||
                          (Given(extraFolder) && SameName(entry.name, extraFolder));
            }
            if (!descend) {
                insideUpdates = before;
                continue;
            }
            std::string childRelative;
            if (!JoinPushPath(relative, entry.name, kMaxPushPath, childRelative)) {
                m_errorText =
                    CZuString::Format("The folder name {1}/{2} is too long", relative, entry.name);
                m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
                return false;
            }
            if (relative.empty())
                childRelative = entry.name;
            char* childPointer = childRelative.data();
            const bool copied = CopyAllPatchFiles(
                sourceRoot, destRoot, &childPointer, updates, insideUpdates, unusedText, copyAll,
                remoteUserName, remotePassword, childOsFolder, childRestricted, extraFolder,
                unusedNumber, pushWithCredentials, rsyncAllowed);
            insideUpdates = isUpdates ? false : before;
            if (!copied) {
                m_log.DebugLvl(function, 0, job,
                               "Failed to copy files from [%s\\%s] to destination [%s]",
                               srcRoot.c_str(), childRelative.c_str(), dstRoot.c_str());
                return false;
            }
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            m_log.DebugLvl(function, 1, job, "Skipping [%s]: not a file", entryPath.c_str());
            continue;
        }
        const uint32_t kind = PushFileKind(entry.name);
        m_network->SetSubSystemId(static_cast<int>(kXdrSubsystem));
        bool timedOut = false;
        if (pushWithCredentials && Given(remoteUserName)) {
            qdsFilexferRequest80 request;
            request.fileKind = kind;
            request.transferMode = 1;
            request.jobId = m_jobId;
            if (!SetField(request.fileName, entry.name) ||
                !SetField(request.destFolder, destFolder) ||
                !SetField(request.userName, remoteUserName) ||
                (remotePassword != nullptr && !SetField(request.password, remotePassword))) {
                m_errorText = CZuString::Format("The file name {1} cannot be pushed", entryPath);
                m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
                return false;
            }
            error = m_network->PutFileRequestImpersonate(current.c_str(), &request, kFilePushSecs,
                                                         &timedOut);
            if (error.IsError()) {
                m_log.DebugLvl(function, 0, job,
                               "QDSession::putFile()[File %s ] returned error %lx:%s",
                               entry.name.c_str(), static_cast<unsigned long>(error.GetErrorCode()),
                               error.GetErrorText().c_str());
                disconnect();
                m_errorText =
                    CZuString::Format("QDSession::putFile()[File {1} ] returned error {2}",
                                      entry.name, error.GetErrorCode());
                return false;
            }
        } else {
            qdsFilexferRequest request;
            request.fileKind = kind;
            request.transferMode = rsync ? 8 : 1;
            request.jobId = m_jobId;
            if (!SetField(request.fileName, entry.name) ||
                !SetField(request.destFolder, destFolder) ||
                (remoteUserName != nullptr && !SetField(request.userName, remoteUserName))) {
                m_errorText = CZuString::Format("The file name {1} cannot be pushed", entryPath);
                m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
                return false;
            }
            error = m_network->PutFileRequest(current.c_str(), &request, kFilePushSecs, &timedOut);
            if (error.IsError()) {
                m_log.DebugLvl(function, 0, job,
                               "QDSession::putFile() [file %s ] returned error %lx:%s",
                               entry.name.c_str(), static_cast<unsigned long>(error.GetErrorCode()),
                               error.GetErrorText().c_str());
                disconnect();
                m_errorText =
                    CZuString::Format("QDSession::putFile() [file {1} ] returned error {2}",
                                      entry.name, error.GetErrorCode());
                return false;
            }
        }
        m_log.DebugLvl(function, 10, job, "Transferred file [%s] to remote client [%s]",
                       entry.name.c_str(), m_network->GetPeerName().c_str());
    }
    folder.Close();
    return true;
}
