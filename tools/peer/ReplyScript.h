// The replies a serving peer gives, read from a small script: one rule per line, the first rule
// that matches a message answers it.
//
//   # a comment
//   on xdr 0x3C000003 reply xdr 0x3C000002 @reply.bin
//   on xml 0x17124CE4 reply xml 0x1737504A "<UAInfoResp/>"
//   on xdr 0x3C000019 reply xdr 0x3C00001A packages:1,702,9
//   on any *          ignore
//   on exec reply 0 "REALPLAT_ID=linux-x86_64 PACKPLAT_ID=x" ""
//
// A rule matches a message kind (xdr, xml or any) and a type or tag id (a number, or * for any).
// A payload is @file (relative to the script's folder), "text" (with \n, \t, \\ and \"),
// hex:0011aa, or packages:7,9 (a client's list of installed packages, the XDR reply to
// 0x3C000019); without one the reply is empty. Messages no rule matches get no reply.
// An exec rule answers remote execution requests with an exit code, a standard output and a
// standard error (payloads as above); the command itself is never run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/frame/qdsDataFormat.h"

namespace peer {

struct ExecReply {
    int exitCode = 0;
    std::string stdOut;
    std::string stdErr;
};

struct ReplyRule {
    qdsDataFormat onFormat = qdsDataFormatNone;  // qdsDataFormatNone: any kind
    std::optional<uint32_t> onType;              // empty: any type
    bool ignore = false;
    qdsDataFormat replyFormat = qdsDataFormatXDR;
    uint32_t replyType = 0;
    std::string replyPayload;
    int line = 0;
};

class ReplyScript {
  public:
    // Reads the script; false with a reason naming the line when it cannot be used.
    bool Load(const std::filesystem::path& file, std::string& error);
    bool Parse(const std::string& text, const std::filesystem::path& folder, std::string& error);

    // The first rule for this message, or null.
    const ReplyRule* Find(qdsDataFormat format, uint32_t type) const;
    // The answer to remote execution requests, or null.
    const ExecReply* Exec() const { return m_exec ? &*m_exec : nullptr; }
    std::size_t Size() const { return m_rules.size(); }

  private:
    std::vector<ReplyRule> m_rules;
    std::optional<ExecReply> m_exec;
};

// "0x3C000002" or "1006632962"; false when the text is no 32-bit number.
bool ParseNumber(const std::string& text, uint32_t& value);
// A payload in the script's notation (see above).
bool ParsePayload(const std::string& token, const std::filesystem::path& folder, std::string& out,
                  std::string& error);

}  // namespace peer
