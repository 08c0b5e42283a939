/*
 * Turns a small script into a verdict on download requests and a list of status steps, then
 * answers peer messages from them. Parse hands the text line by line to ParseLine, which fills the
 * object; from then on the verdict and the steps are only read. A caller asks Handles first and
 * gives Answer the messages it accepted, and Answer picks the reply by tag. What changes while
 * answering is the position in the steps, which sessions share under a mutex.
 */
#include "tools/peer/answers/ContentDeliveryAnswer.h"

#include <charconv>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "platform/msg/XMLDecoder.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/net/CQdNetwork.h"

namespace peer {
namespace {

using UpdatePatches::AkamaiDownloadReq;
using UpdatePatches::AkamaiDownloadResp;
using UpdatePatches::AkamaiDownloadStatusResp;
using UpdatePatches::CacheOpReq;
using UpdatePatches::CacheSyncRsp;

// The cache operation that sends a remote cache to the content delivery network, and the
// operations of a status request.
constexpr int kAkamaiDownload = 12;
constexpr int kQueryResults = 3;
constexpr int kClearResults = 4;

// Succeeds only when the whole text is one number that fits 64 bits: "12x", " 12", "+12" and an
// empty text fail, while "-5" passes.
bool ParseInt(const std::string& text, int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// A "-" succeeds and leaves the optional unset, so a counter that is not reported stays distinct
// from a reported 0. The number is parsed into a local, so a text that fails leaves the optional
// untouched.
bool ParseCounter(const std::string& text, std::optional<int64_t>& value) {
    if (text == "-")
        return true;
    int64_t number = 0;
    if (!ParseInt(text, number))
        return false;
    value = number;
    return true;
}

// A request that decodes but names no operation also gives -1, with `known` true; only a payload
// that cannot be decoded sets `known` to false.
int OperationOf(const std::string& payload, bool& known) {
    AkamaiDownloadReq request;
    known = XMLDecoder::unSerialize(payload, request) == 0;
    return known ? static_cast<int>(request.GetIntOr(AkamaiDownloadReq::kOperation, -1)) : -1;
}

}  // namespace

std::unique_ptr<ContentDeliveryAnswer> ContentDeliveryAnswer::Load(
    const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read the download script " + file.string();
        return nullptr;
    }
    std::stringstream text;
    text << in.rdbuf();
    return Parse(text.str(), error);
}

std::unique_ptr<ContentDeliveryAnswer> ContentDeliveryAnswer::Parse(const std::string& text,
                                                                    std::string& error) {
    std::unique_ptr<ContentDeliveryAnswer> answer(new ContentDeliveryAnswer());
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // A '#' starts a comment unless a quote stands before it, so a refusal text such as "disk
        // 2 #full" keeps it. Without a quote, find gives npos, which is larger than the position
        // of the '#', and the comment is cut.
        if (const auto hash = line.find('#'); hash != std::string::npos && line.find('"') > hash)
            line.erase(hash);
        // Counting '\r' as blank lets the empty lines of a script with Windows line ends be
        // skipped too.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        if (!answer->ParseLine(line, number, error))
            return nullptr;
    }
    return answer;
}

bool ContentDeliveryAnswer::ParseLine(const std::string& line, int number, std::string& error) {
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    const std::string where = "download script line " + std::to_string(number) + ": ";
    // When a script has several download lines, the last one decides.
    if (keyword == "download") {
        std::string verdict;
        words >> verdict;
        if (verdict == "accept") {
            m_accept = true;
        } else if (verdict == "refuse") {
            std::string code;
            words >> code >> std::quoted(m_refuseText);
            // Zero is not allowed because AnswerDownload sends error code 0 to say that the
            // request was accepted.
            if (!ParseInt(code, m_refuseCode) || m_refuseCode == 0) {
                error = where + "refuse needs a non-zero error code and a quoted text";
                return false;
            }
            m_accept = false;
        } else {
            error = where + "download is followed by accept or refuse";
            return false;
        }
        return true;
    }
    if (keyword != "status") {
        error = where + "unknown keyword '" + keyword + "'";
        return false;
    }
    StatusStep step;
    std::string word;
    while (words >> word) {
        if (word == "fail") {
            step.fail = true;
            continue;
        }
        // The word adds nothing to the step, so "status empty" and a bare "status" both give a
        // step without caches.
        if (word == "empty")
            continue;
        CacheReport report;
        // Each search starts at the separator found before it, so colon, slash and equals sign
        // must come in this order. In "102:5/5=3" they are at 3, 5 and 7, which cuts the word into
        // 102, 5, 5 and 3.
        const auto colon = word.find(':');
        const auto slash = word.find('/', colon == std::string::npos ? 0 : colon);
        const auto equals = word.find('=', slash == std::string::npos ? 0 : slash);
        // The missing separators are tested first: the || chain then stops before substr is given
        // a position worked out from npos.
        if (colon == std::string::npos || slash == std::string::npos ||
            !ParseInt(word.substr(0, colon), report.clientId) ||
            !ParseCounter(word.substr(colon + 1, slash - colon - 1), report.toDownload) ||
            !ParseCounter(word.substr(slash + 1, equals == std::string::npos ? std::string::npos
                                                                             : equals - slash - 1),
                          report.downloaded)) {
            error =
                where + "'" + word + "' is not <client id>:<to download>/<downloaded>[=<result>]";
            return false;
        }
        if (equals != std::string::npos) {
            int64_t result = 0;
            if (!ParseInt(word.substr(equals + 1), result)) {
                error = where + "'" + word + "' has no number after '='";
                return false;
            }
            report.result = result;
        }
        step.caches.push_back(report);
    }
    m_steps.push_back(std::move(step));
    return true;
}

bool ContentDeliveryAnswer::Handles(uint32_t xmlTag, const std::string& payload) const {
    if (xmlTag == AkamaiDownloadReq().getTagID())
        return true;
    if (xmlTag != CacheOpReq().getTagID())
        return false;
    // Other cache operations arrive under the same tag, so the payload has to be decoded to see
    // the operation; one that cannot be decoded is not handled.
    CacheOpReq request;
    return XMLDecoder::unSerialize(payload, request) == 0 &&
           request.GetIntOr(CacheOpReq::kOpCode, -1) == kAkamaiDownload;
}

// Expects a message that Handles accepted: any tag but the cache operation's is treated as a
// status request, and AnswerDownload does not test whether its payload decoded.
bool ContentDeliveryAnswer::Answer(CQdNetwork* session, uint32_t xmlTag, const std::string& payload,
                                   std::string& summary) const {
    if (xmlTag == CacheOpReq().getTagID())
        return AnswerDownload(session, payload, summary);
    return AnswerStatus(session, payload, summary);
}

bool ContentDeliveryAnswer::AnswerDownload(CQdNetwork* session, const std::string& payload,
                                           std::string& summary) const {
    CacheOpReq request;
    XMLDecoder::unSerialize(payload, request);
    std::vector<UpdatePatches::FilesForRel> releases;
    std::vector<UpdatePatches::FilesForRel> downloads;
    request.GetObjectList(CacheOpReq::kFilesForRel, releases);
    // Without download parameters the second list stays empty. Both lists are only counted for the
    // summary; the verdict does not depend on them.
    if (const CNMessageBase* params = request.GetObject(CacheOpReq::kAkamaiDownloadParams))
        params->GetObjectList(UpdatePatches::AkamaiDownloadParams::kFilesForRel, downloads);
    CacheSyncRsp reply;
    uint64_t jobId = 0;
    request.GetUInt64(CacheOpReq::kJobId, jobId);
    reply.SetUInt64(CacheSyncRsp::kJobId, jobId);
    reply.SetInt(CacheSyncRsp::kOpCode, kAkamaiDownload);
    const std::string what = std::to_string(releases.size()) + " service pack entries to hold, " +
                             std::to_string(downloads.size()) + " to download";
    if (m_accept) {
        reply.SetInt(CacheSyncRsp::kErrorCode, 0);
        summary = "accepted the download request: " + what;
    } else {
        reply.SetInt(CacheSyncRsp::kErrorCode, m_refuseCode);
        reply.SetString(CacheSyncRsp::kErrorStr, m_refuseText);
        summary = "refused the download request (" + what + ") with error " +
                  std::to_string(m_refuseCode);
    }
    return session->SendXMLMessage(&reply, 0, -1).IsSuccess();
}

bool ContentDeliveryAnswer::AnswerStatus(CQdNetwork* session, const std::string& payload,
                                         std::string& summary) const {
    bool known = false;
    const int operation = OperationOf(payload, known);
    AkamaiDownloadStatusResp reply;
    // A request that cannot be decoded or names another operation still gets a reply, so the
    // session goes on. Neither this path nor a clear request uses up a step of the script.
    if (!known || (operation != kQueryResults && operation != kClearResults)) {
        summary = "answered an unknown download status request with an empty list";
        return session->SendXMLMessage(&reply, 0, -1).IsSuccess();
    }
    if (operation == kClearResults) {
        summary = "cleared the download reports";
        return session->SendXMLMessage(&reply, 0, -1).IsSuccess();
    }
    StatusStep step;
    std::size_t index = 0;
    {
        // Sessions side by side share the position, so reading and advancing it must be one step.
        // The chosen step is copied out, and the reply is built and sent without holding the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        index = m_nextStep;
        if (!m_steps.empty()) {
            // The index is held at the last step while the count goes on: with two steps, the
            // first three queries get steps 0, 1 and 1. A script without status lines leaves the
            // default step, which answers an empty list.
            step = m_steps[std::min(m_nextStep, m_steps.size() - 1)];
            ++m_nextStep;
        }
    }
    // A failing step is used up like any other, so the next query gets the step after it.
    if (step.fail) {
        summary = "status query " + std::to_string(index + 1) + ": ended without an answer";
        return false;
    }
    std::vector<AkamaiDownloadResp> reports;
    for (const CacheReport& cache : step.caches) {
        AkamaiDownloadResp report;
        report.SetInt(AkamaiDownloadResp::kUAClientId, cache.clientId);
        // A value the script left out is not set in the report at all, rather than sent as 0.
        if (cache.toDownload)
            report.SetInt(AkamaiDownloadResp::kFilesToDownload, *cache.toDownload);
        if (cache.downloaded)
            report.SetInt(AkamaiDownloadResp::kFilesDownloaded, *cache.downloaded);
        if (cache.result)
            report.SetInt(AkamaiDownloadResp::kResultCode, *cache.result);
        reports.push_back(report);
    }
    if (!reports.empty())
        reply.SetObjectList(AkamaiDownloadStatusResp::kDownloadStatus, reports);
    summary = "status query " + std::to_string(index + 1) + ": answered " +
              std::to_string(reports.size()) + " report(s)";
    return session->SendXMLMessage(&reply, 0, -1).IsSuccess();
}

}  // namespace peer
