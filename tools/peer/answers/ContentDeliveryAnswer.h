// The peer as a remote cache that downloads from the content delivery network, and as the
// central server that keeps the remote caches' download reports: answers the download request
// (cache operation 12) and the status queries of the download poller from a small script.
//
//   # the answer to the download request: accept, or refuse with an error code and a text
//   download accept
//   download refuse 7 "no room for the media"
//   # the answers to the status queries (operation 3), one line per query, in order; the last
//   # one repeats. Per cache: <client id>:<files to download>/<files downloaded>[=<result>],
//   # "-" for a counter that is not set; "empty" answers an empty list; "fail" ends the session
//   # without an answer.
//   status 101:10/0 102:5/-
//   status 101:10/10=0 102:5/5=3
//
// A clear request (operation 4) is answered with an empty list. Sessions may come one after the
// other or side by side; the queries are answered in the order they arrive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CQdNetwork;

namespace peer {

class ContentDeliveryAnswer {
  public:
    // Null with the reason (naming the line) in `error` when the script cannot be used.
    static std::unique_ptr<ContentDeliveryAnswer> Load(const std::filesystem::path& file,
                                                       std::string& error);
    static std::unique_ptr<ContentDeliveryAnswer> Parse(const std::string& text,
                                                        std::string& error);

    // Whether the message is one this answers: a download request (a cache operation request of
    // operation 12) or a status or clear request.
    bool Handles(uint32_t xmlTag, const std::string& payload) const;
    // Answers it on the session. False when the session should end (a scripted failure, or the
    // reply could not be sent); `summary` says in one line what was done.
    bool Answer(CQdNetwork* session, uint32_t xmlTag, const std::string& payload,
                std::string& summary) const;

  private:
    struct CacheReport {
        int64_t clientId = 0;
        std::optional<int64_t> toDownload;
        std::optional<int64_t> downloaded;
        std::optional<int64_t> result;
    };
    struct StatusStep {
        bool fail = false;
        std::vector<CacheReport> caches;
    };

    ContentDeliveryAnswer() = default;
    bool ParseLine(const std::string& line, int number, std::string& error);
    bool AnswerDownload(CQdNetwork* session, const std::string& payload,
                        std::string& summary) const;
    bool AnswerStatus(CQdNetwork* session, const std::string& payload, std::string& summary) const;

    bool m_accept = true;
    int64_t m_refuseCode = 0;
    std::string m_refuseText;
    std::vector<StatusStep> m_steps;
    mutable std::mutex m_mutex;
    mutable std::size_t m_nextStep = 0;
};

}  // namespace peer
