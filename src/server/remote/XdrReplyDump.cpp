/*
 * Writes a received reply to a debug file when a switch is set. The reply is encoded in memory
 * first, then the old file is removed and a new one created, so a reply that cannot be encoded
 * leaves the previous file untouched. All failures end in a log line or a silent return, and the
 * caller's exchange goes on.
 */
#include "src/server/remote/XdrReplyDump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/base/PosixIo.h"
#include "platform/log/EvDebug.h"
#include "platform/settings/SettingsNames.h"
#include "platform/xdr/qdsDatabuf_v2.h"
#include "src/server/remote/RemoteSettings.h"

namespace upd::server::remote {

std::filesystem::path XdrReplyDumpPath() {
    const std::filesystem::path home = platform::base::InstanceHome();
    if (home.empty())
        return {};
    return home / "Log Files" / "xdr_server.txt";
}

void DumpXdrReply(const qdsDatabuf_v2& reply, EvDebug& log, long jobId) {
    const char* function = "processMessage";
    // Checked first, so that with the switch off nothing is encoded and no file is touched.
    if (!SwitchSet(platform::settings::kDumpXdrServerReplyValue))
        return;
    const std::filesystem::path path = XdrReplyDumpPath();
    if (path.empty())
        return;
    std::vector<std::uint8_t> bytes;
    // Record type 0 is treated as an empty buffer, for which there is nothing to encode.
    if (reply.GetRecordType() == 0 || reply.EncodeRecord(reply.GetRecordType(), bytes) != 0) {
        log.DebugLvl(function, 1, jobId, "The reply cannot be written to [%s]", path.c_str());
        return;
    }
    // Removing first lets O_EXCL refuse anything that appears in between, and unlink removes a
    // symbolic link itself, never its target.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        log.DebugLvl(function, 0, jobId, "Could not open file %s with errno [%d]", path.c_str(),
                     errno);
        return;
    }
    platform::base::UniqueFd fd =
        platform::base::OpenNoFollow(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (!fd) {
        log.DebugLvl(function, 0, jobId, "Could not open file %s with errno [%d]", path.c_str(),
                     errno);
        return;
    }
    int rc = platform::base::WriteAll(fd.get(), bytes.data(), bytes.size());
    // The close is checked too, since some file systems report a failed write only then. An
    // earlier write error takes precedence over the close error.
    const int closed = fd.Close();
    if (rc == 0)
        rc = closed;
    if (rc != 0)
        log.DebugLvl(function, 0, jobId, "Could not write file %s with errno [%d]", path.c_str(),
                     rc);
}

}  // namespace upd::server::remote
