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
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/HostOptions.h"
#include "platform/net/CQdNetwork.h"
#include "platform/xdr/QDSPRecords.h"
#include "tools/peer/PeerOutput.h"
#include "tools/peer/PeerSession.h"
#include "tools/peer/PeerXdr.h"
#include "tools/peer/commands/Commands.h"
#include "tools/peer/commands/InstalledClient.h"
#include "tools/peer/commands/ReportOutcome.h"

namespace peer {
namespace {

struct Description {
    std::string client;
    std::string host;
    int32_t jobId = 0;
    int32_t jobStatus = 0;
    std::vector<std::pair<std::string, std::string>> packages;
};

bool ParseDescription(const std::string& text, const std::string& source, Description& d,
                      std::string& why) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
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
            why = source + ":" + std::to_string(number) + ": cannot read '" + line + "'";
            return false;
        }
    }
    return true;
}

// The description in a file, or the level of the client installation in a folder.
bool ReadDescription(const std::string& path, Description& d, std::string& why) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return ParseDescription(PatchLevelDescription(InstalledClient(path), ""), path, d, why);
    std::ifstream in(path);
    if (!in) {
        why = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseDescription(text.str(), path, d, why);
}

// The reply's status in words. Status 1 says that not every package was stored: whether none
// was or only some were, the outcome read from the reply's text tells. Status 100 says that the
// client is below the baseline whether or not every package was stored: the outcome tells that
// too.
std::string StatusText(int32_t status, const ReportOutcome& outcome) {
    const bool none = outcome.wholeRefused || outcome.stored.empty();
    switch (status) {
        case 0:
            return "stored";
        case 1:
            return none ? "not stored" : "some packages not stored";
        case 100:
            if (!outcome.wholeRefused && outcome.refused.empty())
                return "stored, below the baseline";
            return std::string(none ? "not stored" : "some packages not stored") +
                   ", below the baseline";
        default:
            return "unknown status";
    }
}

std::string Listed(const std::vector<std::string>& items) {
    std::string all;
    for (const std::string& item : items) all += (all.empty() ? "" : ", ") + item;
    return all;
}

// Sends the report and reads its reply; false with the reason in `summary`. A reply that says
// the host did not store the report leaves the reason in `refusal`.
bool SendReport(const Target& target, Description d, std::string& summary, std::string& refusal) {
    std::string ownName;
    auto session = Connect("report", target, &ownName);
    if (!session) {
        summary = "cannot attach to the host";
        return false;
    }
    const int timeoutSecs = static_cast<int>(target.timeoutSecs);
    if (d.client.empty())
        d.client = ownName;
    if (d.host.empty())
        d.host = d.client;

    XdrWriter w;
    w.Int(d.jobId);
    w.Int(d.jobStatus);
    w.Int(0);
    w.Int(0);
    w.Text(nullptr);
    w.Text(&d.host);
    w.Text(&d.client);
    w.Unsigned(static_cast<uint32_t>(d.packages.size()));
    for (const auto& [package, updates] : d.packages) {
        w.Text(&package);
        w.Text(&updates);
    }
    w.Int(0);
    w.Hyper(0);

    session->SetSubSystemId(static_cast<int>(QDSP_SUBSYSTEM));
    bool timedOut = false;
    CZuError error = session->SendRawMessage(qdsDataFormatXDR, QDSP_MSG_REMOTE_SP_UPDATE_REQ,
                                             w.Bytes(), timeoutSecs);
    if (error.IsError()) {
        summary = "cannot send the report: " + error.GetErrorText();
        return false;
    }
    Say("report: sent the patch level of '" + d.client + "' (" + std::to_string(d.packages.size()) +
        " package(s))");

    qdsDataFormat format = qdsDataFormatNone;
    uint32_t replyType = 0;
    std::string reply;
    error =
        session->ReceiveRawMessage(&format, &replyType, &reply, nullptr, timeoutSecs, &timedOut);
    if (error.IsError()) {
        summary = "no reply: " + error.GetErrorText();
        return false;
    }
    if (format != qdsDataFormatXDR || replyType != QDSP_MSG_REMOTE_SP_UPDATE_RSP) {
        summary = "unexpected reply " + Hex(replyType);
        return false;
    }
    XdrReader r(reply);
    bool present = false;
    std::string text;
    uint32_t status = 0;
    if (!r.Text(present, text) || !r.Unsigned(status) || !r.AtEnd()) {
        summary = "malformed reply";
        return false;
    }
    const int32_t value = static_cast<int32_t>(status);
    std::vector<std::string> sent;
    for (const auto& package : d.packages) sent.push_back(package.first);
    const ReportOutcome outcome =
        ReadReportOutcome(sent, value, present ? &text : nullptr, d.client);
    summary = "reply status " + std::to_string(value) + " (" + StatusText(value, outcome) + ")";
    // The host's text is split into its lines and each escaped here: the line ends in `summary`
    // are then the peer's own, each line printed with the prefix of the text it belongs to.
    if (present)
        for (const std::string& line : PrintableLines(text))
            summary += "\nreport: error text: " + line;
    for (const std::string& outcomeLine : outcome.lines)
        for (const std::string& line : PrintableLines(outcomeLine)) summary += "\nreport: " + line;
    session->Disconnect(timeoutSecs);
    // Status 0, and status 100 without a text, say that every package was stored; anything else
    // is a refusal, of the whole report or of the packages the reply's text names.
    if (ReportRefused(value, present)) {
        const std::string why =
            present && !text.empty() ? text : std::string("it gave no reason (its log says why)");
        if (outcome.wholeRefused || outcome.stored.empty())
            refusal = "the host did not store the report: " + why;
        else
            refusal = "the host did not store package(s) " + Listed(outcome.refused) + ": " + why;
    }
    return true;
}

// The summary's lines as one line, for callers that print it inside a line of their own.
std::string OneLine(std::string text) {
    for (std::size_t at = 0; (at = text.find("\nreport: ", at)) != std::string::npos;)
        text.replace(at, 9, "; ");
    return text;
}

}  // namespace

bool ReportInstalledLevel(const Target& target, const InstalledClient& client, std::string& summary,
                          int32_t jobId, int32_t jobStatus) {
    Description d;
    if (!ParseDescription(PatchLevelDescription(client, ""), client.Folder().string(), d, summary))
        return false;
    d.jobId = jobId;
    d.jobStatus = jobStatus;
    std::string refusal;
    if (!SendReport(target, d, summary, refusal))
        return false;
    if (refusal.empty()) {
        summary = OneLine(summary);
        return true;
    }
    summary = OneLine(summary + "\nreport: " + refusal);
    return false;
}

int RunReport(const std::vector<std::string>& args) {
    host::HostOptions opts("report",
                           "upd-peer report FILE: send a patch-level report described in FILE (or "
                           "the level of the client installation in the folder FILE, written by "
                           "upd-samplecache --client-folder) and print the reply",
                           "upd-peer");
    Target target;
    std::string file;
    AddTargetOptions(opts, target);
    opts.Argument("file", &file, "the report's description, or a client folder");
    if (auto exit = opts.Parse(args))
        return *exit;
    Description d;
    std::string why;
    if (!ReadDescription(file, d, why))
        return opts.Fail(why);
    std::string summary;
    std::string refusal;
    if (!SendReport(target, d, summary, refusal))
        return opts.Fail(summary, 1);
    std::istringstream lines("report: " + summary);
    for (std::string line; std::getline(lines, line);) Say(line);
    // A refusal ends the command with status 1 and the host's reason on its last line.
    if (!refusal.empty())
        return opts.Fail(refusal, 1);
    return 0;
}

}  // namespace peer
