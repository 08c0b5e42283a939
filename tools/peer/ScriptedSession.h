// Serves one attached session from a reply script: answers messages by the script's rules,
// stores pushed files below the root, answers cache operation requests as a remote cache when it
// serves one, answers a request to clear the cached package and BinaryInfo XML lists as the
// central server's update service does (unless a rule of the script matches it), and ends when
// the other side ends the conversation, aborts, closes, or stays silent for the idle time (or,
// playing a client that fails once attached, right after the attach).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/net/frame/qdsDataFormat.h"
#include "tools/peer/ReplyScript.h"

class CQdNetwork;

namespace peer {

class CacheDownload;
class ClientJobs;
class ContentDeliveryAnswer;
class DownloadStatusRelay;
class RemoteCacheAnswer;
struct UpdateRelay;

// The peer's parts in downloads from the content delivery network beyond a script: the remote
// cache that carries them out (with a remote cache) and the central server's communication
// service that passes the poller's status requests on. Either may be null.
struct ContentDeliveryRoles {
    const CacheDownload* download = nullptr;
    const DownloadStatusRelay* statusRelay = nullptr;
};

class ScriptedSession {
  public:
    // The script, the root and the remote cache must outlive the handler.
    // With a record folder, every message received is kept there as
    // <session>-<number>-<kind>-<type>.bin (its payload as it arrived). With a remote cache,
    // cache operation requests and legacy remote-cache requests are answered by it instead of the
    // script.
    ScriptedSession(const ReplyScript& script, std::filesystem::path root, int idleSecs,
                    std::filesystem::path recordFolder = {},
                    const RemoteCacheAnswer* cache = nullptr,
                    const ContentDeliveryAnswer* download = nullptr,
                    const ClientJobs* jobs = nullptr, const UpdateRelay* relay = nullptr,
                    ContentDeliveryRoles contentDelivery = {}, bool dropAfterAttach = false)
        : m_script(script),
          m_root(std::move(root)),
          m_idleSecs(idleSecs),
          m_recordFolder(std::move(recordFolder)),
          m_cache(cache),
          m_download(download),
          m_jobs(jobs),
          m_relay(relay),
          m_contentDelivery(contentDelivery),
          m_dropAfterAttach(dropAfterAttach) {}

    bool operator()(CQdNetwork* session, uint64_t jobId) const;

  private:
    // One attached session's conversation: its session, job and line prefix, and the messages
    // received so far (the record folder's files are numbered by them).
    struct Conversation {
        CQdNetwork* session;
        uint64_t jobId;
        std::string tag;
        int received = 0;
        int messages = 0;
    };
    // What the session does after a message: go on, or end well or badly.
    enum class Step { Next, EndWell, EndBadly };

    // The steps of a conversation: the next message read (or a file push stored) and answered.
    Step ServeNextMessage(Conversation& talk) const;
    Step StoreFilePush(Conversation& talk) const;
    void Record(Conversation& talk, qdsDataFormat format, uint32_t type,
                const std::string& payload) const;
    // The end-of-conversation and abort messages, and their answers.
    static bool IsControlMessage(uint32_t type);
    Step AnswerControl(Conversation& talk, uint32_t type) const;
    // A message one of the peer's roles answers (a remote execution, a client's jobs, a download,
    // a status relay, the remote cache): whether the session goes on; nothing when none of them
    // answers it.
    std::optional<bool> AnswerByRole(Conversation& talk, qdsDataFormat format, uint32_t type,
                                     const std::string& payload) const;
    std::optional<bool> AnswerAsRemoteCache(Conversation& talk, qdsDataFormat format, uint32_t type,
                                            const std::string& payload) const;
    // Any other message: the script's rule for it, or the update service's answer to a request
    // to clear its cached lists.
    Step AnswerByScript(Conversation& talk, qdsDataFormat format, uint32_t type,
                        const std::string& payload) const;

    bool AnswerExec(CQdNetwork* session, const std::string& payload, const std::string& tag) const;
    bool AnswerClearXmlCache(CQdNetwork* session, const std::string& payload,
                             const std::string& tag) const;
    bool AnswerCacheRequest(CQdNetwork* session, const std::string& payload, uint64_t jobId,
                            const std::string& tag) const;
    bool AnswerCacheOperation(CQdNetwork* session, const std::string& payload,
                              const std::string& tag) const;
    bool AnswerDownloadRequest(CQdNetwork* session, const std::string& payload,
                               const std::string& tag) const;
    bool AnswerOlderReleaseCacheRequest(CQdNetwork* session, const std::string& payload,
                                        uint64_t jobId, const std::string& tag) const;

    const ReplyScript& m_script;
    std::filesystem::path m_root;
    int m_idleSecs;
    std::filesystem::path m_recordFolder;
    const RemoteCacheAnswer* m_cache;
    // With one, content-delivery download requests and download status queries go to it.
    const ContentDeliveryAnswer* m_download;
    // With one, remove-updates and uninstall requests are carried out on a client installation.
    const ClientJobs* m_jobs;
    // With one and a remote cache, install-updates requests are passed on to the clients.
    const UpdateRelay* m_relay;
    // Without a script for them: content-delivery download requests (with a remote cache) and
    // download status requests.
    ContentDeliveryRoles m_contentDelivery;
    // Every session ends as soon as its attach was accepted, before a message is read: a client
    // whose patch library fails once attached.
    bool m_dropAfterAttach;
};

}  // namespace peer
