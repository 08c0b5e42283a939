// Pushing update files to a client or a remote cache over the server's attached session: a list
// of loose files, and a whole folder tree with the filters of a remote-cache copy.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/fs/CZuDirectory.h"
#include "platform/fs/CZuFile.h"
#include "platform/net/CQdNetwork.h"
#include "platform/settings/SettingsNames.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/remote/FilePushNames.h"
#include "src/server/remote/PushQueue.h"
#include "src/server/remote/RemoteSettings.h"
#include "src/shared/cachelayout/DownloadBookkeeping.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/text/ListHelpers.h"

using namespace upd::server::remote;

namespace {

// Ignores case, so a folder "updates" matches "Updates"; a null name matches nothing.
bool SameName(const std::string& a, const char* b) {
    return b != nullptr && strcasecmp(a.c_str(), b) == 0;
}

// Null and "" both count as not given, so callers may pass either to switch a filter off.
bool Given(const char* text) {
    return text != nullptr && *text != '\0';
}

// Copies a text into a fixed request field; false when it does not fit with its terminator.
template <std::size_t N>
bool SetField(char (&field)[N], const std::string& text) {
    // N includes the terminator: a field of 4 takes "abc" and refuses "abcd". Refusing matters
    // because a shortened name would send the file to another path than the one asked for.
    if (text.size() >= N)
        return false;
    std::snprintf(field, N, "%s", text.c_str());
    return true;
}

// Logs the failed push of `file` with the line of the request that pushed it, and gives the
// error text it leaves for the caller.
CZuString PushFailure(const PushedFile& file, const CZuError& error, EvDebug& log, long job) {
    const auto code = static_cast<unsigned long>(error.GetErrorCode());
    // The wording depends on which request pushed the file. Tree leaves the switch and uses the
    // lines after it, so the function returns a text for a kind without a case too.
    switch (file.kind) {
        case PushKind::Loose:
            log.DebugLvl("CopylooseFiles", 0, job,
                         "QDSession::putFile() returned error [%lx:%s] while transferring file "
                         "[%s] from source dir [%s] to dest dir[%s] ",
                         code, error.GetErrorText().c_str(), file.fileName.c_str(),
                         file.sourceFolder.c_str(), file.destFolder.c_str());
            return CZuString::Format("QDSession::putFile() returned error {1}",
                                     error.GetErrorCode());
        case PushKind::TreeWithCredentials:
            log.DebugLvl("CopyAllPatchFiles", 0, job,
                         "QDSession::putFile()[File %s ] returned error %lx:%s",
                         file.fileName.c_str(), code, error.GetErrorText().c_str());
            return CZuString::Format("QDSession::putFile()[File {1} ] returned error {2}",
                                     file.fileName, error.GetErrorCode());
        case PushKind::Tree:
            break;
    }
    log.DebugLvl("CopyAllPatchFiles", 0, job,
                 "QDSession::putFile() [file %s ] returned error %lx:%s", file.fileName.c_str(),
                 code, error.GetErrorText().c_str());
    return CZuString::Format("QDSession::putFile() [file {1} ] returned error {2}", file.fileName,
                             error.GetErrorCode());
}

// Both sides must agree: the caller allows rsync and the setting turns it on. The result only
// selects the transfer mode put into the plain request, 8 with rsync and 1 without.
bool UseRsync(bool rsyncAllowed, EvDebug& log, long job) {
    const bool configured = SwitchSet(platform::settings::kUseRsyncValue);
    if (configured)
        log.DebugLvl("UseRsync", 10, job, "Using rsync for copy");
    return rsyncAllowed && configured;
}

}  // namespace

// Pushes the listed files in order and stops at the first failure; files the peer has stored by
// then are not taken back. Each name may carry a sub folder, which is applied below both roots.
// The result is true only when the queue has finished without an error, which includes an empty
// list on a connected session.
bool CQDPatchesUpdateDBServer::CopylooseFiles(const char* localFolder, const char* remoteFolder,
                                              std::list<std::string> names,
                                              const char* remoteUserName, const char*,
                                              bool rsyncAllowed) {
    const char* function = "CopylooseFiles";
    const long job = static_cast<long>(m_jobId);
    // Null folders become empty texts. An empty local folder is refused below, while an empty
    // remote one is passed on to the path join.
    const std::string local = localFolder != nullptr ? localFolder : "";
    const std::string remote = remoteFolder != nullptr ? remoteFolder : "";
    if (local.empty() || !nPatchDownload::CPatchInstallCommon::IsFolderExisted(local)) {
        m_errorText = CZuString::Format("Failed to open the dir {1}", local);
        m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
        return false;
    }
    const bool rsync = UseRsync(rsyncAllowed, m_log, job);
    // Has to come before the queue is made, which dereferences the session.
    if (m_network == nullptr) {
        m_log.DebugLvl(function, 0, job, "No available session created.");
        return false;
    }
    // The files go out without a round trip each; a file is logged as transferred once the peer
    // has stored it.
    PushQueue queue(*m_network, [&](const PushedFile& file) {
        m_log.DebugLvl(function, 10, job, "Transferred file [%s] to remote client [%s]",
                       file.fileName.c_str(), m_network->GetPeerName().c_str());
    });
    // Shared by Push and Finish, which fill it with the file that was refused. Since answers
    // arrive later than the sends, that may be an earlier file than the one just pushed, so the
    // error text is built from this and not from the current name.
    PushedFile failed;
    const auto pushFailed = [&](const CZuError& error) {
        m_errorText = PushFailure(failed, error, m_log, job);
        // A failed push ends the session, so the caller cannot go on using it. A name that cannot
        // be pushed is found before anything is sent for it and leaves the session connected.
        disconnect();
        return false;
    };
    // A name that cannot be pushed ends the copy after the files before it were answered: an
    // earlier refusal is the first failure.
    const auto nameFailed = [&](const std::string& name) {
        if (const CZuError error = queue.Finish(kFilePushSecs, failed); error.IsError())
            return pushFailed(error);
        m_errorText = CZuString::Format("The file name {1} cannot be pushed", name);
        m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
        return false;
    };
    for (const std::string& name : names) {
        std::string subFolder, fileName, sourceFolder, destFolder;
        // The same sub folder is appended to both roots, so the destination mirrors the local
        // layout. A name that does not split, or a path that does not fit kMaxPushPath, stops the
        // copy.
        if (!SplitLooseFileName(name, subFolder, fileName) ||
            !JoinPushPath(local, subFolder, kMaxPushPath, sourceFolder) ||
            !JoinPushPath(remote, subFolder, kMaxPushPath, destFolder))
            return nameFailed(name);
        qdsFilexferRequest request;
        request.fileKind = 1;
        request.transferMode = rsync ? 8 : 1;
        request.jobId = m_jobId;
        // A null user name leaves the field as the request was constructed; one that is too long
        // is refused like a long file name.
        if (!SetField(request.fileName, fileName) || !SetField(request.destFolder, destFolder) ||
            (remoteUserName != nullptr && !SetField(request.userName, remoteUserName)))
            return nameFailed(name);
        m_network->SetSubSystemId(static_cast<int>(kXdrSubsystem));
        const CZuError error = queue.Push({fileName, sourceFolder, destFolder, PushKind::Loose},
                                          &request, nullptr, kFilePushSecs, failed);
        if (error.IsError())
            return pushFailed(error);
    }
    // Collects the answers still outstanding. Without it a refusal of the last files would go
    // unnoticed and the copy would be reported as done.
    if (const CZuError error = queue.Finish(kFilePushSecs, failed); error.IsError())
        return pushFailed(error);
    return true;
}

// Entry point of the tree copy and also the step WalkPatchFiles takes for each sub folder it
// enters. The outermost call creates the queue and waits for the last answers; nested calls find
// m_pushQueue set and go straight to the walk.
bool CQDPatchesUpdateDBServer::CopyAllPatchFiles(
    char* sourceRoot, char* destRoot, char** relativePath, std::vector<PInfo*> updates,
    bool& insideUpdates, char* unusedText, bool copyAll, char* remoteUserName, char* remotePassword,
    char* osFolder, bool restricted, char* extraFolder, unsigned long unusedNumber,
    bool pushWithCredentials, bool rsyncAllowed) {
    const char* function = "CopyAllPatchFiles";
    const long job = static_cast<long>(m_jobId);
    // Without a session no queue can be made. The walk is still called, because it checks the
    // session itself and fails with a log line before it touches the queue.
    if (m_pushQueue != nullptr || m_network == nullptr)
        return WalkPatchFiles(sourceRoot, destRoot, relativePath, std::move(updates), insideUpdates,
                              unusedText, copyAll, remoteUserName, remotePassword, osFolder,
                              restricted, extraFolder, unusedNumber, pushWithCredentials,
                              rsyncAllowed);
    // The walk's first call: its files go out without a round trip each, through one queue that
    // its descents share; a file is logged as transferred once the peer has stored it.
    PushQueue queue(*m_network, [&](const PushedFile& file) {
        m_log.DebugLvl(function, 10, job, "Transferred file [%s] to remote client [%s]",
                       file.fileName.c_str(), m_network->GetPeerName().c_str());
    });
    // The member points at an object on this call's stack, so it must be cleared on each way out,
    // exceptions included. Left set, it would make the next copy look like a nested call and use a
    // queue that no longer exists.
    m_pushQueue = &queue;
    bool copied = false;
    try {
        copied = WalkPatchFiles(sourceRoot, destRoot, relativePath, std::move(updates),
                                insideUpdates, unusedText, copyAll, remoteUserName, remotePassword,
                                osFolder, restricted, extraFolder, unusedNumber,
                                pushWithCredentials, rsyncAllowed);
    } catch (...) {
        m_pushQueue = nullptr;
        throw;
    }
    m_pushQueue = nullptr;
    // The last answers; after a failure of the walk itself, an earlier refusal is the first
    // failure and is the one reported.
    if (queue.Empty())
        return copied;
    PushedFile failed;
    // Can turn a successful walk into a failure: the walk returns true once its files are handed
    // to the queue, while the peer may still refuse one of them.
    if (const CZuError error = queue.Finish(kFilePushSecs, failed); error.IsError()) {
        m_errorText = PushFailure(failed, error, m_log, job);
        disconnect();
        return false;
    }
    return copied;
}

// Handles one folder: pushes its regular files and descends into the sub folders the filters let
// through. The filters apply to folders only, so files lying directly in a visited folder are
// pushed whatever their name, apart from download bookkeeping. insideUpdates is shared by
// reference with the whole descent, and the first failure ends it.
bool CQDPatchesUpdateDBServer::WalkPatchFiles(char* sourceRoot, char* destRoot, char** relativePath,
                                              std::vector<PInfo*> updates, bool& insideUpdates,
                                              char* unusedText, bool copyAll, char* remoteUserName,
                                              char* remotePassword, char* osFolder, bool restricted,
                                              char* extraFolder, unsigned long unusedNumber,
                                              bool pushWithCredentials, bool rsyncAllowed) {
    const char* function = "CopyAllPatchFiles";
    const long job = static_cast<long>(m_jobId);
    const bool rsync = UseRsync(rsyncAllowed, m_log, job);
    const std::string srcRoot = sourceRoot != nullptr ? sourceRoot : "";
    const std::string dstRoot = destRoot != nullptr ? destRoot : "";
    // Empty at the top of the tree. Below it this is the path from the root, joined to both roots
    // so that source and destination stay in step.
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
    // The listing stays open while sub folders are walked, so a deep tree holds one open folder
    // for each level.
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
        // Lstat describes a link itself and not its target; with a following stat the link test
        // below could not see any link.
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
            // Remembered because the filters below change the shared flag for the child, while the
            // remaining entries of this folder need the old value.
            const bool before = insideUpdates;
            bool descend = true;
            char* childOsFolder = osFolder;
            bool childRestricted = false;
            const bool isUpdates = SameName(entry.name, "Updates");
            // Chooses the folders to enter; copyAll comes first and bypasses the filters. For
            // example, with osFolder "A", an extra folder given and update "U1" listed,
            // "Updates/A/U1/Config" is reached like this: "Updates" sets the flag, "A" matches
            // osFolder, "U1" is found in the list, and "Config" passes the restricted names.
            // Without osFolder the updates are expected directly below "Updates".
            if (copyAll) {
            } else if (isUpdates) {
                insideUpdates = true;
            } else if (insideUpdates && Given(osFolder)) {
                descend = SameName(entry.name, osFolder);
                // Cleared for the child while the flag stays set, so the next level down is
                // matched against the update list and not against the OS name again.
                childOsFolder = nullptr;
            } else if (insideUpdates) {
                descend = FindInList(entry.name.c_str(), updates);
                // The contents of an update folder must not be matched against the update list, so
                // the flag is off for the child.
                insideUpdates = false;
                // With an extra folder given, the level directly inside the update is limited to
                // the fixed names and that folder. Deeper levels get false again and are copied in
                // full.
                childRestricted = Given(extraFolder);
            } else if (restricted) {
                descend = SameName(entry.name, "linux-glibc2.3-x86_64") ||
                          SameName(entry.name, "Config") || SameName(entry.name, "UpdateFiles") ||
                          (Given(extraFolder) && SameName(entry.name, extraFolder));
            }
            if (!descend) {
                // Undoes the change made for a child that is not entered. If "Updates" holds "X"
                // and then "U1", rejecting "X" has cleared the flag; without this line "U1" would
                // no longer be checked against the list.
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
            // At the top the relative path is the bare entry name, whatever the join gives for an
            // empty first part.
            if (relative.empty())
                childRelative = entry.name;
            // Points into childRelative's own buffer, so that string must stay unchanged until the
            // call returns.
            char* childPointer = childRelative.data();
            // Goes through CopyAllPatchFiles, which sees the queue and returns here for the child.
            // The update list is copied, not moved, because later entries of this folder still
            // need it.
            const bool copied = CopyAllPatchFiles(
                sourceRoot, destRoot, &childPointer, updates, insideUpdates, unusedText, copyAll,
                remoteUserName, remotePassword, childOsFolder, childRestricted, extraFolder,
                unusedNumber, pushWithCredentials, rsyncAllowed);
            // After "Updates" its siblings lie outside it again; after another folder the value
            // from before the descent returns.
            insideUpdates = isUpdates ? false : before;
            // Each level logs its own path on the way up, deepest first, while m_errorText keeps
            // the text of the level that failed.
            if (!copied) {
                m_log.DebugLvl(function, 0, job,
                               "Failed to copy files from [%s\\%s] to destination [%s]",
                               srcRoot.c_str(), childRelative.c_str(), dstRoot.c_str());
                return false;
            }
            continue;
        }
        // Devices, pipes and sockets are passed over without failing the copy.
        if (!S_ISREG(info.st_mode)) {
            m_log.DebugLvl(function, 1, job, "Skipping [%s]: not a file", entryPath.c_str());
            continue;
        }
        // The mark of a side's incomplete download and a fetch's partial copy are the download's
        // bookkeeping, no files to push.
        if (upd::cachelayout::IsDownloadBookkeeping(entry.name)) {
            m_log.DebugLvl(function, 1, job,
                           "Skipping [%s]: a download's own file (the mark of an incomplete side "
                           "or a partial copy)",
                           entryPath.c_str());
            continue;
        }
        // Taken from the file's name, whereas CopylooseFiles sends kind 1 for each file.
        const uint32_t kind = PushFileKind(entry.name);
        m_network->SetSubSystemId(static_cast<int>(kXdrSubsystem));
        PushedFile failed;
        CZuError error;
        // The request with a password is used only when the caller asks for it and names a user;
        // otherwise the plain request goes out and the password is not sent. This form uses
        // transfer mode 1 whatever the rsync setting says.
        if (pushWithCredentials && Given(remoteUserName)) {
            qdsFilexferRequest80 request;
            request.fileKind = kind;
            request.transferMode = 1;
            request.jobId = m_jobId;
            // A field that does not fit ends the walk but not the session. Files queued before it
            // are still answered, in the outermost CopyAllPatchFiles, and a refusal among them
            // replaces this error text.
            if (!SetField(request.fileName, entry.name) ||
                !SetField(request.destFolder, destFolder) ||
                !SetField(request.userName, remoteUserName) ||
                (remotePassword != nullptr && !SetField(request.password, remotePassword))) {
                m_errorText = CZuString::Format("The file name {1} cannot be pushed", entryPath);
                m_log.DebugLvl(function, 0, job, "%s", m_errorText.c_str());
                return false;
            }
            // Push takes both request forms and gets null for the one not in use.
            error =
                m_pushQueue->Push({entry.name, current, destFolder, PushKind::TreeWithCredentials},
                                  nullptr, &request, kFilePushSecs, failed);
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
            error = m_pushQueue->Push({entry.name, current, destFolder, PushKind::Tree}, &request,
                                      nullptr, kFilePushSecs, failed);
        }
        // The error may belong to a file pushed earlier, even from another folder, since the whole
        // walk shares one queue. The text therefore comes from the file Push names in failed.
        if (error.IsError()) {
            m_errorText = PushFailure(failed, error, m_log, job);
            disconnect();
            return false;
        }
    }
    folder.Close();
    // True means that the folder was read to its end and its files were handed to the queue, not
    // that the peer has stored them.
    return true;
}
