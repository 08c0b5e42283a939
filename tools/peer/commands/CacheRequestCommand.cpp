// upd-peer cache-request: plays an update agent (a remote software cache) that asks the host for
// its cache settings (request 0x3C000017, reply 0x3C000018) or to be synced with the central cache
// now (0x3C00001B, reply 0x3C00001C). The request is encoded and the reply decoded here, apart
// from the library's record filters, and the reply is printed. The password of the cache settings
// is printed only with --show-password; otherwise only whether one came and its length.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "cli/HostOptions.h"
#include "platform/net/CQdNetwork.h"
#include "platform/xdr/QDSPRecords.h"
#include "tools/peer/PeerOutput.h"
#include "tools/peer/PeerSession.h"
#include "tools/peer/PeerXdr.h"
#include "tools/peer/commands/Commands.h"

namespace peer {
namespace {

// An absent text prints as (none) without quotes and an empty one as '', so the two stay apart in
// the output.
std::string Shown(bool present, const std::string& text) {
    return present ? "'" + text + "'" : "(none)";
}

// Skips a counted array of optional texts.
bool SkipTexts(XdrReader& r, int count) {
    // Both are overwritten on each pass and then dropped. The texts vary in length, so reading
    // them is the way past them.
    bool present = false;
    std::string text;
    for (int i = 0; i < count; ++i)
        if (!r.Text(present, text))
            return false;
    return true;
}

// Reads the cache listing and prints, per release that it carries, the release id, the operating
// systems its cache must hold and the service packs and updates it lists.
bool PrintListing(XdrReader& r) {
    // The listing carries no count of releases: it is read as QDSP_RELEASES slots in a row. A slot
    // must be read to its end even when its id is 0, because the next one starts where it stops.
    for (int release = 0; release < QDSP_RELEASES; ++release) {
        int32_t releaseId = 0;
        if (!r.Int(releaseId))
            return false;
        std::string held;
        for (int os = 0; os < QDSP_OS_RECORDS; ++os) {
            int32_t osId = 0, spValid = 0;
            bool hasSp = false;
            std::string sp;
            // The second argument of Count matches the smallest encoding of one element: 4 bytes
            // for an absent text or an int, and 36 for an ini entry, which is six texts of 4, a
            // hyper of 8 and an int of 4.
            uint32_t additional = 0, spUpdates = 0, ini = 0;
            // The order of this chain is the order of the fields in the reply, and each count is
            // followed at once by its own items. The first failed read stops the chain, so no
            // later field is taken from a wrong offset.
            if (!r.Int(osId) || !r.Text(hasSp, sp) || !r.Int(spValid) || !r.Count(additional, 4) ||
                !SkipTexts(r, static_cast<int>(additional)) || !r.Count(spUpdates, 4) ||
                !SkipTexts(r, static_cast<int>(spUpdates)) || !r.Count(ini, 36))
                return false;
            // Nothing of these entries is printed. They are decoded so that the reader stands at
            // the next operating system record afterwards.
            for (uint32_t i = 0; i < ini; ++i) {
                uint64_t space = 0;
                int32_t isSp = 0;
                if (!SkipTexts(r, 6) || !r.Hyper(space) || !r.Int(isSp))
                    return false;
            }
            // An operating system shows up only with a service pack or additional updates;
            // spUpdates and ini entries alone do not bring it in. With no service pack and 3
            // updates, os 7 reads " os 7 (sp (none), 3 update(s))".
            if (hasSp || additional > 0)
                held += " os " + std::to_string(osId) + " (sp " + Shown(hasSp, sp) + ", " +
                        std::to_string(additional) + " update(s))";
        }
        // Unlike the fixed records above, the needed systems come as a counted array of ids,
        // printed as "1,2,5" between brackets.
        uint32_t needCount = 0;
        if (!r.Count(needCount, 4))
            return false;
        std::string need;
        for (uint32_t i = 0; i < needCount; ++i) {
            int32_t osId = 0;
            if (!r.Int(osId))
                return false;
            need += (i == 0 ? "" : ",") + std::to_string(osId);
        }
        // Tested only now, after the whole slot is consumed: a release id of 0 drops the line but
        // not the reading.
        if (releaseId != 0)
            Say("cache-request: release " + std::to_string(releaseId) + " needs os [" + need + "]" +
                held);
    }
    return true;
}

}  // namespace

// Sends one request, takes one reply and returns 0 only when that reply decodes to its last byte
// and its status is 0. Whatever was printed before a failure stays on the screen.
int RunCacheRequest(const std::vector<std::string>& args) {
    host::HostOptions opts("cache-request",
                           "upd-peer cache-request settings|sync: ask the host, as an update "
                           "agent, for the cache settings or a sync of the cache, print the reply",
                           "upd-peer");
    Target target;
    std::string what;
    AddTargetOptions(opts, target);
    // Kept in a named string so that the pointer given to Argument below is still valid when Parse
    // runs.
    const std::string requestHelp = "settings (" + Hex(QDSP_MSG_GET_REMOTE_CACHE_INFO_REQ) +
                                    ") or sync (" + Hex(QDSP_MSG_SYNC_REMOTE_CACHE_REQ) + ")";
    opts.Flag("show-password", "print the password of the cache settings in clear text")
        .Argument("request", &what, requestHelp.c_str());
    if (auto exit = opts.Parse(args))
        return *exit;
    // Checked before connecting, so a mistyped request never reaches the host.
    if (what != "settings" && what != "sync")
        return opts.Fail("the request is 'settings' or 'sync', not '" + what + "'");
    const bool settings = what == "settings";
    const uint32_t requestType =
        settings ? QDSP_MSG_GET_REMOTE_CACHE_INFO_REQ : QDSP_MSG_SYNC_REMOTE_CACHE_REQ;
    const uint32_t expectedReply =
        settings ? QDSP_MSG_GET_REMOTE_CACHE_INFO_RSP : QDSP_MSG_SYNC_REMOTE_CACHE_RSP;

    std::string ownName;
    auto session = Connect("cache-request", target, &ownName);
    if (!session)
        return 1;
    const int timeoutSecs = static_cast<int>(target.timeoutSecs);
    // Keeps the top byte of the request type: 0x3C000017 and 0x3C00001B both give 0x3C000000.
    session->SetSubSystemId(static_cast<int>(requestType & 0xFF000000u));
    XdrWriter w;
    w.Int(0);  // the request's one field is not read
    bool timedOut = false;
    CZuError error = session->SendRawMessage(qdsDataFormatXDR, requestType, w.Bytes(), timeoutSecs);
    if (error.IsError())
        return opts.Fail("cannot send the request: " + error.GetErrorText(), 1);
    Say("cache-request: '" + ownName + "' sent " + Hex(requestType));

    qdsDataFormat format = qdsDataFormatNone;
    uint32_t replyType = 0;
    std::string reply;
    error =
        session->ReceiveRawMessage(&format, &replyType, &reply, nullptr, timeoutSecs, &timedOut);
    if (error.IsError())
        return opts.Fail("no reply: " + error.GetErrorText(), 1);
    // The decoding below follows what was asked, not what came, so a reply of another type or
    // format has to be turned away here.
    if (format != qdsDataFormatXDR || replyType != expectedReply)
        return opts.Fail("unexpected reply " + Hex(replyType), 1);
    XdrReader r(reply);
    bool present = false;
    std::string text;
    int32_t status = 0;
    // The two replies end differently: the settings carry the status before the text, the sync
    // reply the text before the status. Both branches leave them in the same variables for the
    // common end.
    if (settings) {
        bool hasPath = false, hasUser = false, hasPassword = false;
        std::string path, user, password;
        if (!r.Text(hasPath, path) || !r.Text(hasUser, user) || !r.Text(hasPassword, password))
            return opts.Fail("malformed reply", 1);
        // The settings are printed before the status has been read, so they can appear even when
        // the host then refuses the request.
        Say("cache-request: cache path " + Shown(hasPath, path));
        Say("cache-request: user name " + Shown(hasUser, user));
        if (!hasPassword)
            Say("cache-request: password (none)");
        else if (opts.Has("show-password"))
            Say("cache-request: password '" + password + "'");
        else
            Say("cache-request: password set (" + std::to_string(password.size()) + " characters)");
        if (!PrintListing(r))
            return opts.Fail("malformed reply", 1);
        // AtEnd makes surplus bytes an error too, which catches a layout that differs from the one
        // read here.
        if (!r.Int(status) || !r.Text(present, text) || !r.AtEnd())
            return opts.Fail("malformed reply", 1);
    } else {
        if (!r.Text(present, text) || !r.Int(status) || !r.AtEnd())
            return opts.Fail("malformed reply", 1);
    }
    Say("cache-request: reply " + Hex(replyType) + " status " + std::to_string(status));
    if (present)
        SayLines("cache-request: text: ", text);
    // The conversation is ended before the status is judged, so a refused request closes it as
    // well.
    session->Disconnect(timeoutSecs);
    if (status != 0)
        return opts.Fail("the host refused the request (status " + std::to_string(status) +
                             "): " + (present && !text.empty() ? text : "it gave no reason"),
                         1);
    return 0;
}

}  // namespace peer
