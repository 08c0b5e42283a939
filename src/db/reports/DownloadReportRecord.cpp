/*
 * Folds a report's counts and result code into a kept record, and builds the poller's message and
 * the log text from such a record. MergeReport first has NegativeCountReason turn down bad counts,
 * then works on a copy that replaces the record only when every step has passed. The bits in
 * countersSet let MessageOf tell a count reported as 0 from one that no report gave.
 */
#include "src/db/reports/DownloadReportRecord.h"

#include "platform/msg/classes/UpdatePatchesAkamai.h"

namespace upd::db {
namespace {

using UpdatePatches::AkamaiDownloadResp;

// Ties a count's position in the message to its wording, its bit and the member that sums it.
// MessageOf and CountsText don't read this table, so a count added here has to be added there too.
struct Count {
    int position;
    const char* what;
    int64_t setBit;
    int64_t DownloadReportRecord::*sum;
};
constexpr Count kCounts[] = {
    {AkamaiDownloadResp::kFilesToDownload, "to download", kToDownloadSet,
     &DownloadReportRecord::toDownload},
    {AkamaiDownloadResp::kFilesDownloaded, "downloaded", kDownloadedSet,
     &DownloadReportRecord::downloaded},
};

}  // namespace

std::string NegativeCountReason(const CNMessageBase& report) {
    for (const Count& count : kCounts) {
        if (!report.isSet(count.position))
            continue;
        const int64_t value = report.GetIntOr(count.position, 0);
        if (value < 0)
            return std::string("the report gives a negative number of files ") + count.what + " [" +
                   std::to_string(value) + "]";
    }
    return "";
}

bool MergeReport(const AkamaiDownloadResp& report, DownloadReportRecord& record,
                 bool& failureStands, std::string& why) {
    failureStands = false;
    why = NegativeCountReason(report);
    if (!why.empty())
        return false;
    DownloadReportRecord merged = record;
    for (const Count& count : kCounts) {
        if (!report.isSet(count.position))
            continue;
        const int64_t value = report.GetIntOr(count.position, 0);
        int64_t& sum = merged.*count.sum;
        // The builtin stores the wrapped sum even when it overflows, but `sum` refers into the
        // copy, so the record still holds the old total that the reason quotes.
        if (__builtin_add_overflow(sum, value, &sum)) {
            why = std::string("the number of files ") + count.what + " would overflow: [" +
                  std::to_string(value) + "] added to the [" + std::to_string(record.*count.sum) +
                  "] kept";
            return false;
        }
        merged.countersSet |= count.setBit;
    }
    if (report.isSet(AkamaiDownloadResp::kResultCode)) {
        const int64_t code = report.GetIntOr(AkamaiDownloadResp::kResultCode, 0);
        // With 5 kept, a new 0 leaves 5 standing, while a new 7 replaces it. With 0 kept, a new 5
        // replaces it, so a failure can follow a success but not the reverse.
        failureStands = merged.ended && merged.resultCode != 0 && code == 0;
        if (!failureStands)
            merged.resultCode = code;
        merged.ended = true;
    }
    record = merged;
    return true;
}

AkamaiDownloadResp MessageOf(const DownloadReportRecord& record) {
    AkamaiDownloadResp report;
    if ((record.countersSet & kToDownloadSet) != 0)
        report.SetInt(AkamaiDownloadResp::kFilesToDownload, record.toDownload);
    if ((record.countersSet & kDownloadedSet) != 0)
        report.SetInt(AkamaiDownloadResp::kFilesDownloaded, record.downloaded);
    if (record.ended)
        report.SetInt(AkamaiDownloadResp::kResultCode, record.resultCode);
    report.SetInt(AkamaiDownloadResp::kUAClientId, record.clientId);
    report.SetUInt64(AkamaiDownloadResp::kJobId, static_cast<uint64_t>(record.jobId));
    return report;
}

std::string CountsText(const DownloadReportRecord& record) {
    return "files to download [" + std::to_string(record.toDownload) + "], downloaded [" +
           std::to_string(record.downloaded) + "], " +
           (record.ended ? "ended with result [" + std::to_string(record.resultCode) + "]"
                         : std::string("under way"));
}

}  // namespace upd::db
