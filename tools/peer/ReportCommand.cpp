// upd-peer report: plays a client that reports its patch level. The report is built from a small
// text description, encoded here as XDR (independently of the library's record filters), sent as
// message 0x3C000012, and the reply 0x3C000002 is decoded and printed.
//
// Description, one item a line ('#' starts a comment):
//   client NAME            the client the report names (default: the certificate's name)
//   host NAME              the client's host name (default: the client name)
//   job ID STATUS          the install job and its outcome (default: no job)
//   package ID UPDATES     one installed package and its update string, e.g.
//                          package 702 ServicePack:24;AdditionalUpdates:12,34
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostOptions.h"
#include "platform/net/CQdNetwork.h"
#include "platform/net/frame/QdsEntryNames.h"
#include "platform/net/tls/CQdsTlsContext.h"
#include "tools/peer/Commands.h"
#include "tools/peer/PeerOutput.h"
#include "tools/peer/XdrWriter.h"

namespace peer {
namespace {

constexpr uint32_t kReportType = 0x3C000012;
constexpr uint32_t kReplyType = 0x3C000002;
constexpr uint32_t kMaxReplyText = 1024 * 1024;

// An empty client or host means that the description gave none; RunReport then fills in the
// default. Packages keep the order of their lines, and repeated ids are kept.
struct Description {
    std::string client;
    std::string host;
    int32_t jobId = 0;
    int32_t jobStatus = 0;
    std::vector<std::pair<std::string, std::string>> packages;
};

// Stops at the first line it cannot read and names it in `why`. A repeated client, host or job
// line overwrites the earlier one, while each package line adds an entry. Words beyond those an
// item takes are ignored.
bool ReadDescription(const std::string& path, Description& d, std::string& why) {
    std::ifstream in(path);
    if (!in) {
        why = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // getline leaves the carriage return of a CRLF line end in place; without this a line
        // holding nothing else would not count as blank.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::istringstream words(line.substr(first));
        std::string keyword;
        words >> keyword;
        bool ok = true;
        if (keyword == "client") {
            ok = static_cast<bool>(words >> d.client);
        } else if (keyword == "host") {
            ok = static_cast<bool>(words >> d.host);
        } else if (keyword == "job") {
            // Both numbers must be there and fit 32 bits, or the line is refused.
            ok = static_cast<bool>(words >> d.jobId >> d.jobStatus);
        } else if (keyword == "package") {
            std::string id, updates;
            ok = static_cast<bool>(words >> id);
            words >> updates;  // an empty update string is allowed
            d.packages.emplace_back(id, updates);
        } else {
            ok = false;
        }
        if (!ok) {
            why = path + ":" + std::to_string(number) + ": cannot read '" + line + "'";
            return false;
        }
    }
    return true;
}

// Reads the reply from front to back and checks the bytes left before each step. It keeps only a
// reference, so the string must outlive the reader. `m_at` never passes the end, which keeps the
// subtraction size() - m_at from wrapping.
class XdrReader {
  public:
    explicit XdrReader(const std::string& bytes) : m_bytes(bytes) {}
    bool Unsigned(uint32_t& v) {
        if (m_bytes.size() - m_at < 4)
            return false;
        v = 0;
        // The highest byte comes first: 00 00 00 64 gives 100. The cast keeps bytes from 0x80 up
        // from being sign-extended and spoiling the bits above them.
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(m_bytes[m_at++]);
        return true;
    }
    // An optional string is a flag of 0 or 1 and, only after a 1, a length, the characters and the
    // padding. Without a string, `text` is left as it was.
    bool Text(bool& present, std::string& text) {
        uint32_t flag = 0, length = 0;
        if (!Unsigned(flag) || flag > 1)
            return false;
        present = flag == 1;
        if (!present)
            return true;
        if (!Unsigned(length) || length > kMaxReplyText)
            return false;
        // XDR fills up to a multiple of four: 5 characters take 5 + 3 = 8 bytes, and 8 take 8. The
        // limit checked above also keeps this 32-bit sum from wrapping; a length of 0xFFFFFFFF
        // would give 0.
        const std::size_t padded = length + (4 - length % 4) % 4;
        if (m_bytes.size() - m_at < padded)
            return false;
        text = m_bytes.substr(m_at, length);
        m_at += padded;
        return true;
    }
    bool AtEnd() const { return m_at == m_bytes.size(); }

  private:
    const std::string& m_bytes;
    std::size_t m_at = 0;
};

const char* StatusText(int32_t status) {
    switch (status) {
        case 0:
            return "stored";
        case 1:
            return "not stored";
        case 100:
            return "stored, below the baseline";
        default:
            return "unknown status";
    }
}

}  // namespace

int RunReport(const std::vector<std::string>& args) {
    host::HostOptions opts("report",
                           "upd-peer report FILE: send a patch-level report described in FILE and "
                           "print the reply",
                           "upd-peer");
    std::string certs, address = "127.0.0.1", file;
    long long port = 0, timeoutSecs = 120;
    opts.Text("certs", &certs, "folder with ca.crt, identity.crt and identity.key")
        .Required()
        .Text("address", &address, "host address (default 127.0.0.1)")
        .Number("port", &port, 1, 65535, "host port")
        .Required()
        .Number("timeout", &timeoutSecs, 1, 86400, "seconds to wait for each answer (default 120)")
        .Argument("file", &file, "the report's description");
    // A value here means that the command ends now with that exit code; otherwise the options are
    // filled in.
    if (auto exit = opts.Parse(args))
        return *exit;
    Description d;
    std::string why;
    if (!ReadDescription(file, d, why))
        return opts.Fail(why);

    std::shared_ptr<platform::net::CQdsTlsContext> tls;
    const platform::net::QdsStatus loaded = platform::net::CQdsTlsContext::Load(certs, tls);
    if (loaded.IsError())
        return opts.Fail(loaded.text, 1);
    // The order matters: the certificate's name is known only once the TLS context is loaded, and
    // the host falls back on the client, which must be settled first. A description with neither
    // ends up with the certificate's name for both.
    if (d.client.empty())
        d.client = tls->OwnName();
    if (d.host.empty())
        d.host = d.client;

    // XDR carries no field names, so the order and the width of these calls are the message
    // layout. The fixed zeros hold their places; leaving one out would shift all that follows.
    XdrWriter w;
    w.Int(d.jobId);
    w.Int(d.jobStatus);
    w.Int(0);
    w.Int(0);
    w.Text(nullptr);
    w.Text(&d.host);
    w.Text(&d.client);
    // The receiver learns from this count how many pairs follow, so it must match the loop below
    // exactly.
    w.Unsigned(static_cast<uint32_t>(d.packages.size()));
    for (const auto& [package, updates] : d.packages) {
        w.Text(&package);
        w.Text(&updates);
    }
    w.Int(0);
    w.Hyper(0);

    CQdNetwork session(tls);
    qdsExecuteRemoteDllType request;
    // Both names go into arrays of fixed size; snprintf cuts a longer name and still ends it with
    // a zero.
    std::snprintf(request.libraryName, sizeof request.libraryName, "%s",
                  platform::net::kQdsServerLibrary);
    std::snprintf(request.entryName, sizeof request.entryName, "%s",
                  platform::net::kQdsServerEntry);
    const std::string target =
        (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" +
        std::to_string(port);
    bool timedOut = false;
    CZuError error = session.Attach_RemoteDLL(target.c_str(), &request, tls->OwnName().c_str(),
                                              static_cast<int>(timeoutSecs), &timedOut);
    if (error.IsError())
        return opts.Fail("cannot attach to " + target + ": " + error.GetErrorText(), 1);
    // The top byte of the message type is the subsystem: 0x3C000012 gives 0x3C000000.
    session.SetSubSystemId(static_cast<int>(kReportType & 0xFF000000u));
    error = session.SendRawMessage(qdsDataFormatXDR, kReportType, w.Bytes(),
                                   static_cast<int>(timeoutSecs));
    if (error.IsError())
        return opts.Fail("cannot send the report: " + error.GetErrorText(), 1);
    Say("report: sent the patch level of '" + d.client + "' (" + std::to_string(d.packages.size()) +
        " package(s))");

    qdsDataFormat format = qdsDataFormatNone;
    uint32_t replyType = 0;
    std::string reply;
    error = session.ReceiveRawMessage(&format, &replyType, &reply, nullptr,
                                      static_cast<int>(timeoutSecs), &timedOut);
    if (error.IsError())
        return opts.Fail("no reply: " + error.GetErrorText(), 1);
    // Kind and type must both fit before the bytes are decoded, since the reader cannot tell one
    // message layout from another.
    if (format != qdsDataFormatXDR || replyType != kReplyType)
        return opts.Fail("unexpected reply " + Hex(replyType), 1);
    XdrReader r(reply);
    bool present = false;
    std::string text;
    uint32_t status = 0;
    // The reply is an optional error text followed by the status, and nothing may be left over.
    // The shortest valid one has 8 bytes: a flag of 0 and the status.
    if (!r.Text(present, text) || !r.Unsigned(status) || !r.AtEnd())
        return opts.Fail("malformed reply", 1);
    // The reader delivers unsigned words, but the status is signed: FFFFFFFF is shown as -1.
    const int32_t value = static_cast<int32_t>(status);
    Say("report: reply status " + std::to_string(value) + " (" + StatusText(value) + ")");
    if (present)
        Say("report: error text: " + text);
    session.Disconnect(static_cast<int>(timeoutSecs));
    // The exit code tells only that a well-formed reply arrived. A status of "not stored" also
    // ends with 0 and shows in the printed line alone.
    return 0;
}

}  // namespace peer
