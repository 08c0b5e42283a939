// File pushes: the sending side streams a file in chunks; the receiving side stores it below its
// root (CQdsFileReceiver) and answers with the outcome.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/base/FXErrorUtil.h"
#include "platform/base/PosixIo.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/CQdsFileReceiver.h"
#include "platform/net/QdsGuard.h"
#include "platform/net/QdsSessionLimits.h"
#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/frame/QdsCrc32.h"
#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/tls/CQdsTlsChannel.h"

using namespace platform::net;

namespace {

// File data up to this size travel in the write of the frames around them (one TLS record).
constexpr std::size_t kGatheredPayload = 16 * 1024;

// Looks for the terminator only within size bytes; without one it returns false and leaves out
// unchanged.
bool FieldText(const char* field, std::size_t size, std::string& out) {
    const void* end = std::memchr(field, '\0', size);
    if (end == nullptr)
        return false;
    out.assign(field, static_cast<const char*>(end));
    return true;
}

}  // namespace

// Passes queued as false, so PushFile waits for this file's own answer before it returns. The flag
// is cleared here for a null request because PushFile, which otherwise clears it, is not reached.
CZuError CQdNetwork::PutFileRequest(const char* srcFolder, qdsFilexferRequest* request,
                                    int timeoutSecs, bool* timedOut) {
    if (request == nullptr) {
        if (timedOut != nullptr)
            *timedOut = false;
        return FXErrorUtil::ErrorHResult(QDS_E_ARGUMENT, "no file request", FX_LOCATION);
    }
    return PushFile(srcFolder, request->fileName, request->destFolder, request->fileKind, false,
                    request->userName, request->jobId, timeoutSecs, timedOut, FX_LOCATION);
}

// Success means that the file's frames were sent, not that the peer stored the file; a refusal can
// show up in a later call.
CZuError CQdNetwork::QueueFileRequest(const char* srcFolder, qdsFilexferRequest* request,
                                      int timeoutSecs, bool* timedOut) {
    if (request == nullptr) {
        if (timedOut != nullptr)
            *timedOut = false;
        return FXErrorUtil::ErrorHResult(QDS_E_ARGUMENT, "no file request", FX_LOCATION);
    }
    return PushFile(srcFolder, request->fileName, request->destFolder, request->fileKind, true,
                    request->userName, request->jobId, timeoutSecs, timedOut, FX_LOCATION);
}

// Of the credentials only the user name is handed on to PushFile; the password field is not read
// here.
CZuError CQdNetwork::QueueFileRequestImpersonate(const char* srcFolder,
                                                 qdsFilexferRequest80* request, int timeoutSecs,
                                                 bool* timedOut) {
    if (request == nullptr) {
        if (timedOut != nullptr)
            *timedOut = false;
        return FXErrorUtil::ErrorHResult(QDS_E_ARGUMENT, "no file request", FX_LOCATION);
    }
    return PushFile(srcFolder, request->fileName, request->destFolder, request->fileKind, true,
                    request->userName, request->jobId, timeoutSecs, timedOut, FX_LOCATION);
}

// Takes every outstanding answer, then reports at most one refusal. If pushes 2 and 4 of five are
// refused and all five answers are taken here, the call reports 2, and the refusal of 4 only shows
// in the count of answers.
CZuError CQdNetwork::FinishFileRequests(int timeoutSecs, bool* timedOut) {
    return QdsGuard(FX_LOCATION, [&]() -> CZuError {
        if (timedOut != nullptr)
            *timedOut = false;
        m_reportedRefusal = 0;
        // A failure of the session is returned before any refusal kept from earlier answers.
        QdsStatus status = TakeQueuedAnswers(0, timeoutSecs);
        if (status.IsError())
            return Fail(status, FX_LOCATION, timedOut);
        // The exchange empties the kept refusal, so it is reported once and the next refusal can
        // be kept.
        if (m_queuedRefusal.IsError()) {
            m_reportedRefusal = m_queuedRefusalNumber;
            return Fail(std::exchange(m_queuedRefusal, QdsStatus::Success()), FX_LOCATION,
                        timedOut);
        }
        return CZuError::Success();
    });
}

CZuError CQdNetwork::PutFileRequestImpersonate(const char* srcFolder, qdsFilexferRequest80* request,
                                               int timeoutSecs, bool* timedOut) {
    if (request == nullptr) {
        if (timedOut != nullptr)
            *timedOut = false;
        return FXErrorUtil::ErrorHResult(QDS_E_ARGUMENT, "no file request", FX_LOCATION);
    }
    return PushFile(srcFolder, request->fileName, request->destFolder, request->fileKind, false,
                    request->userName, request->jobId, timeoutSecs, timedOut, FX_LOCATION);
}

// Does the work of all four push methods. Arguments, channel and source file are checked before
// the first frame is sent, so an error found there leaves the peer with nothing to answer. After
// that, every file streamed in full is owed exactly one status frame, taken now or later depending
// on queued.
CZuError CQdNetwork::PushFile(const char* srcFolder, const char* fileName, const char* destFolder,
                              uint32_t fileKind, bool queued, const char* userName, uint64_t jobId,
                              int timeoutSecs, bool* timedOut, const char* location) {
    return QdsGuard(FX_LOCATION, [&]() -> CZuError {
        if (timedOut != nullptr)
            *timedOut = false;
        m_reportedRefusal = 0;
        QdsFileBegin begin;
        begin.fileKind = fileKind;
        begin.method = 1;
        begin.jobId = jobId;
        // The size of fileName is used to scan all three texts, for both request records. The
        // destination and user name arrays of either record must therefore be at least this long.
        constexpr std::size_t kField = sizeof qdsFilexferRequest::fileName;
        if (srcFolder == nullptr || !FieldText(fileName, kField, begin.fileName) ||
            !FieldText(destFolder, kField, begin.destFolder) ||
            !FieldText(userName, kField, begin.user) || begin.fileName.empty() ||
            begin.fileName.find('/') != std::string::npos)
            return FXErrorUtil::ErrorHResult(QDS_E_ARGUMENT,
                                             "file request without a plain file name, a terminated "
                                             "destination or a source folder",
                                             location);
        // Checked before the file is opened, so a session without a channel reports that rather
        // than a problem with the source.
        QdsStatus status = RequireChannel();
        if (status.IsError())
            return Fail(status, location, timedOut);

        const std::string source = std::string(srcFolder) + "/" + begin.fileName;
        const platform::base::UniqueFd fd = platform::base::Open(source.c_str(), O_RDONLY);
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            const std::string why = fd.get() < 0 ? std::strerror(errno) : "not a regular file";
            return FXErrorUtil::ErrorHResult(QDS_E_LOCAL_FILE,
                                             "cannot read [" + source + "]: " + why, location);
        }
        // The size is fixed at this moment and announced to the peer; StreamFile never sends more
        // than this, even if the file grows meanwhile.
        begin.size = static_cast<uint64_t>(st.st_size);
        // Keeps the permission bits only: 0100644 becomes 0644, and set-user-id, set-group-id and
        // sticky bits are dropped.
        begin.mode = st.st_mode & 0777;
        QdsStatus localError;
        status = StreamFile(fd.get(), begin, timeoutSecs, localError);
        if (status.IsSuccess() && queued) {
            // Recorded only after the whole file was sent, since only then is an answer due. The
            // increment comes first, so the session's first queued push gets number 1.
            m_unanswered.push_back({begin.fileName, std::move(localError), ++m_queuedSent});
            // Waits only when the window is exceeded: with a window of N, push N+1 takes the
            // answer to push 1 and leaves N open.
            status = TakeQueuedAnswers(kQdsPushWindow, timeoutSecs);
            // The refusal may belong to an earlier file although the present one was sent and
            // queued; m_reportedRefusal tells the caller which push it was.
            if (status.IsSuccess() && m_queuedRefusal.IsError()) {
                m_reportedRefusal = m_queuedRefusalNumber;
                status = std::exchange(m_queuedRefusal, QdsStatus::Success());
            }
        } else if (status.IsSuccess()) {
            status = TakeQueuedAnswers(0, timeoutSecs);  // those of earlier queued pushes
            QdsStatus outcome;
            // Answers carry no file name to match by, so this one is read only after all earlier
            // ones. Refusals found among those stay in m_queuedRefusal for the next queue or
            // finish call, and the result here concerns this file alone.
            if (status.IsSuccess())
                status = TakePushAnswer(begin.fileName, localError, timeoutSecs, outcome);
            if (status.IsSuccess())
                status = outcome;
        }
        if (status.IsError())
            return Fail(status, location, timedOut);
        return CZuError::Success();
    });
}

// Works from the oldest push on, matching answers to pushes by order alone. With five unanswered
// and keep 2 it reads three answers. A refusal does not stop the loop; only a failure of the
// session does.
QdsStatus CQdNetwork::TakeQueuedAnswers(std::size_t keep, int timeoutSecs) {
    while (m_unanswered.size() > keep) {
        const UnansweredPush push = std::move(m_unanswered.front());
        m_unanswered.pop_front();
        QdsStatus outcome;
        QdsStatus status = TakePushAnswer(push.fileName, push.localError, timeoutSecs, outcome);
        if (status.IsError()) {
            // The remaining pushes will get no answer, and m_queuedAnswered does not count them.
            // If five were sent and the fourth answer fails to arrive, the count stays at 3 and
            // the caller can tell that the fate of 4 and 5 is unknown.
            m_unanswered.clear();  // the session is over
            return status;
        }
        ++m_queuedAnswered;
        // Only the first refusal is kept, together with its number, until it is reported; later
        // ones do not overwrite it.
        if (outcome.IsError() && m_queuedRefusal.IsSuccess()) {
            m_queuedRefusal = std::move(outcome);
            m_queuedRefusalNumber = push.number;
        }
    }
    return QdsStatus::Success();
}

// Keeps two results apart: the return value says whether the session still works, and outcome says
// what became of the file.
QdsStatus CQdNetwork::TakePushAnswer(const std::string& fileName, const QdsStatus& localError,
                                     int timeoutSecs, QdsStatus& outcome) {
    QdsFrame answer;
    // NextOwnFrame is needed here: NextFrame first takes the answers of queued pushes, which would
    // lead back into this method.
    QdsStatus status = NextOwnFrame(timeoutSecs, answer);
    if (status.IsError())
        return status;
    // Any other kind means that the two sides are out of step, so it counts as a failure of the
    // session, not of the file.
    if (answer.header.kind != QdsFrameKind::Status)
        return QdsStatus::Error(QDS_E_PROTOCOL, "the peer did not answer the file push");
    // The answer is read even when the source failed locally, as it would otherwise be taken for
    // the next push's. The local reason then replaces the peer's, which would only speak of data
    // that do not match.
    if (localError.IsError())
        outcome = localError;
    else if (answer.header.type != 0)
        outcome = QdsStatus::Error(QDS_E_FILE_REFUSED, "the peer refused [" + fileName +
                                                           "]: " + answer.payload.substr(0, 1024));
    else
        outcome = QdsStatus::Success();
    return QdsStatus::Success();
}

// Sends an opening frame, the data and a closing frame with the size and CRC of what was really
// sent. A read failure goes to localError while the return value stays a success, so the closing
// frame still goes out and the peer still answers.
QdsStatus CQdNetwork::StreamFile(int fd, const QdsFileBegin& begin, int timeoutSecs,
                                 QdsStatus& localError) {
    if (!m_fileBuffer) {
        // Never zero-filled: a push of many small files touches only the bytes they hold.
        m_fileBuffer.reset(new (std::nothrow) char[kQdsFileChunk]);
        if (!m_fileBuffer)
            return QdsStatus::Error(QDS_E_RESOURCES, "no memory to push a file");
    }
    // Small frames are gathered and written together: a small file's opening, data and closing
    // frames leave in one write. A larger chunk leaves with the frames gathered before it.
    QdsFrameHeader header;
    header.kind = QdsFrameKind::File;
    header.subsystem = m_subsystem;
    header.type = QDS_FILE_BEGIN;
    m_outFrames.clear();
    QdsStatus status = AppendFrame(m_outFrames, header, EncodeFileBegin(begin));
    QdsFileEnd end;
    // The CRC starts at 0 and is carried from chunk to chunk, so it covers the whole file however
    // the reads divide it.
    end.crc32 = 0;
    while (status.IsSuccess()) {
        const ssize_t n = platform::base::ReadSome(fd, m_fileBuffer.get(), kQdsFileChunk);
        if (n < 0) {  // the receiver drops the file: its size and CRC will not match
            localError = QdsStatus::Error(
                QDS_E_LOCAL_FILE, "cannot read [" + begin.fileName + "]: " + std::strerror(errno));
            break;
        }
        // A chunk that would pass the announced size is dropped whole. If 100 bytes were announced
        // and the first read returns 150, no data go out and the closing frame says size 0. A file
        // that shrank ends at the zero read with a smaller size than announced.
        if (n == 0 || end.size + static_cast<uint64_t>(n) > begin.size)
            break;
        const std::string_view data(m_fileBuffer.get(), static_cast<std::size_t>(n));
        // Taken over the plain bytes, before any compression.
        end.crc32 = QdsCrc32(end.crc32, data.data(), data.size());
        end.size += static_cast<uint64_t>(n);
        header.type = QDS_FILE_DATA;
        if (m_compress) {
            // SendFrame writes on its own, so the gathered frames must leave first; otherwise the
            // data would overtake the opening frame.
            status = SendGathered({}, timeoutSecs);
            if (status.IsSuccess())
                status = SendFrame(QdsFrameKind::File, QDS_FILE_DATA, data, true, timeoutSecs);
        } else if (data.size() <= kGatheredPayload) {
            // Copies the data behind the frames already gathered. A file of 10,000 bytes read in
            // one go is under the 16,384 limit, so it waits here for its closing frame unless the
            // buffer reaches kQdsStreamPiece.
            status = AppendFrame(m_outFrames, header, data);
            if (status.IsSuccess() && m_outFrames.size() >= kQdsStreamPiece)
                status = SendGathered({}, timeoutSecs);
        } else {
            // Only the header is copied; the data are written straight from m_fileBuffer as the
            // tail. The header must be the last thing in m_outFrames, since its payload follows
            // directly.
            status = AppendFrameHeader(m_outFrames, header, data.size());
            if (status.IsSuccess())
                status = SendGathered(data, timeoutSecs);
        }
    }
    header.type = QDS_FILE_END;
    // Also reached after a failed read or a file that changed size, because the peer reads until
    // it sees this frame.
    if (status.IsSuccess())
        status = AppendFrame(m_outFrames, header, EncodeFileEnd(end));
    if (status.IsSuccess())
        status = SendGathered({}, timeoutSecs);
    // After a failure this drops frames that were never sent, so they cannot leave with a later
    // push.
    m_outFrames.clear();
    return status;
}

CZuError CQdNetwork::ReceiveFilePush(const std::filesystem::path& root, int timeoutSecs,
                                     bool* timedOut, std::string* storedPath) {
    return QdsGuard(FX_LOCATION, [&]() -> CZuError {
        if (timedOut != nullptr)
            *timedOut = false;
        QdsStatus status = ReceivePush(root, timeoutSecs, storedPath);
        if (status.IsError())
            return Fail(status, FX_LOCATION, timedOut);
        return CZuError::Success();
    });
}

// Takes one push from its opening frame to the answer. A refusal by the receiver still reads the
// push to its end and answers it; a failure of the session or a frame out of place returns at once
// without an answer.
QdsStatus CQdNetwork::ReceivePush(const std::filesystem::path& root, int timeoutSecs,
                                  std::string* storedPath) {
    // Peeking leaves a frame that is not the start of a push in place, so the caller can still
    // take it with the right receive.
    const QdsFrame* next = nullptr;
    QdsStatus status = PeekFrame(timeoutSecs, &next);
    if (status.IsError())
        return status;
    if (next->header.kind != QdsFrameKind::File || next->header.type != QDS_FILE_BEGIN)
        return QdsStatus::Error(QDS_E_ARGUMENT, "the next frame does not begin a file push");
    QdsFrame frame;
    status = NextFrame(timeoutSecs, frame);
    QdsFileBegin begin;
    if (status.IsSuccess())
        status = DecodeFileBegin(frame.payload, begin);
    if (status.IsError())
        return status;

    // Pushes to the same root share one receiver; another root replaces it. This must happen
    // before the reference and the clean-up guard below are bound to the object.
    if (!m_fileReceiver || m_fileReceiver->Root() != root)
        m_fileReceiver = std::make_unique<CQdsFileReceiver>(root);
    CQdsFileReceiver& receiver = *m_fileReceiver;
    // Whatever way this ends, an unfinished file does not stay.
    const std::unique_ptr<CQdsFileReceiver, void (*)(CQdsFileReceiver*)> dropUnfinished(
        &receiver, [](CQdsFileReceiver* r) { r->Abandon(); });
    // outcome follows the fate of the file and status that of the session. Only status may end the
    // loop early.
    QdsStatus outcome = receiver.Begin(begin);
    // The data keep coming whatever the outcome; they are read to the end of the push so that
    // the answer goes out in step with the pusher.
    // File data go from the connection straight to the file, a piece at a time.
    const auto store = [&](std::string_view piece) {
        // After the first error further pieces are discarded, so outcome keeps the original reason
        // for the answer.
        if (outcome.IsSuccess())
            outcome = receiver.Write(piece);
    };
    for (;;) {
        // The time-out applies to each frame, not to the whole push.
        status = NextFileFrame(timeoutSecs, store, frame);
        if (status.IsError())
            return status;
        if (frame.header.kind != QdsFrameKind::File)
            return QdsStatus::Error(QDS_E_PROTOCOL,
                                    "a file push was interrupted by a " +
                                        std::string(FrameKindName(frame.header.kind)) + " frame");
        if (frame.header.type == QDS_FILE_DATA) {
            // stored piece by piece as it arrived
        } else if (frame.header.type == QDS_FILE_END) {
            QdsFileEnd end;
            // An earlier error skips both decoding and finishing, so the first reason is the one
            // sent to the pusher.
            if (outcome.IsSuccess())
                outcome = DecodeFileEnd(frame.payload, end);
            if (outcome.IsSuccess())
                outcome = receiver.Finish(end);
            break;
        } else {
            return QdsStatus::Error(QDS_E_PROTOCOL,
                                    "unknown file frame " + std::to_string(frame.header.type));
        }
    }
    // Done before answering, so the unfinished file is dropped by the time the pusher learns of
    // the refusal. The guard calls Abandon again on return, after a success too, so Abandon must
    // accept repeated calls and leave a finished file alone.
    if (outcome.IsError())
        receiver.Abandon();
    // The code travels as the type of the status frame, where TakePushAnswer reads 0 as stored and
    // anything else as refused, with the text as the reason.
    const uint32_t code = outcome.IsSuccess() ? 0 : static_cast<uint32_t>(outcome.code);
    status = SendFrame(QdsFrameKind::Status, code, outcome.text, false, timeoutSecs);
    // The file may be stored already when the answer cannot be sent; the caller then gets the
    // session's error and storedPath is not set.
    if (status.IsError())
        return status;
    if (outcome.IsSuccess() && storedPath != nullptr)
        *storedPath = receiver.StoredPath().string();
    if (outcome.IsError())
        m_log.DebugLvl("CQdNetwork::ReceiveFilePush", 0, "Refused a file push from [%s]: %s",
                       m_remoteClientName.c_str(), outcome.text.c_str());
    // A refusal is an error for this caller too, though the pusher has had its answer and both
    // sides are in step for the next frame.
    return outcome;
}
