// The pure rules of the remote exchanges: file kinds, loose-file names, bounded paths, the
// receive time-out table and the judgement of XML replies by tag.
#include <gtest/gtest.h>

#include "platform/base/InstanceHome.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/server/remote/FilePushNames.h"
#include "src/server/remote/RemoteSettings.h"
#include "src/server/remote/XmlReplyTags.h"
#include "tests/support/TempDir.h"

using namespace upd::server::remote;

namespace {

// Kind 2 goes to the extensions exe, dll, nlm and zip, and kind 1 to everything else. The last
// extension decides and needs its dot: ".exe" gives 2, while "exe", ".exe.txt" and "a.tar.gz" give
// 1.
TEST(RemoteNames, FileKindByExtensionInAnyCase) {
    const struct {
        const char* name;
        uint32_t kind;
    } cases[] = {{"setup.exe", 2}, {"LIB.DLL", 2},  {"x.Nlm", 2},    {"a.zip", 2},
                 {".exe", 2},      {"exe", 1},      {".exe.txt", 1}, {"setup.exe1", 1},
                 {"zip", 1},       {"a.tar.gz", 1}, {"", 1},         {"a.ex", 1}};
    for (const auto& c : cases) EXPECT_EQ(PushFileKind(c.name), c.kind) << c.name;
}

// The last backslash divides folder and file, so "a\\b\\f.txt" gives "a\\b" and "f.txt". A folder
// part may have 255 characters but not 256. Refused are a ".." in either part, an absolute folder,
// an empty file name, and a forward slash in the file name.
TEST(RemoteNames, LooseFileNames) {
    const struct {
        std::string name;
        bool ok;
        // Null in an accepted row means that the folder part is not compared; in a refused row
        // neither part is.
        const char* sub;
        const char* file;
    } cases[] = {
        {"f.txt", true, "", "f.txt"},
        {"s\\f.txt", true, "s", "f.txt"},
        {"a\\b\\f.txt", true, "a\\b", "f.txt"},
        {std::string(255, 's') + "\\f", true, nullptr, "f"},
        {std::string(256, 's') + "\\f", false, nullptr, nullptr},
        {"..\\f", false, nullptr, nullptr},
        {"a/../..\\f", false, nullptr, nullptr},
        {"/etc\\passwd", false, nullptr, nullptr},
        {"s\\..", false, nullptr, nullptr},
        {"s\\", false, nullptr, nullptr},
        {"a/b", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // The filler shows whether an accepted name really sets both results: for "f.txt" the
        // folder must come back empty, not left as it was.
        std::string sub = "unchanged", file = "unchanged";
        EXPECT_EQ(SplitLooseFileName(c.name, sub, file), c.ok) << c.name;
        // The null test is needed as well as ok, because comparing a std::string with a null char
        // pointer is undefined.
        if (c.ok && c.sub != nullptr) {
            EXPECT_EQ(sub, c.sub) << c.name;
        }
        if (c.ok) {
            EXPECT_EQ(file, c.file) << c.name;
        }
    }
}

TEST(RemoteNames, JoinedPathsFitOrFail) {
    std::string out = "unchanged";
    // An empty second part adds no separator, so the result is "a" and not "a/".
    EXPECT_TRUE(JoinPushPath("a", "", kMaxPushPath, out));
    EXPECT_EQ(out, "a");
    // 1021 characters, a separator and one more make 1023, the longest path that fits. With "bc"
    // it would be 1024, and the join fails instead of cutting the name.
    EXPECT_TRUE(JoinPushPath(std::string(1021, 'a'), "b", kMaxPushPath, out));
    EXPECT_EQ(out.size(), 1023u);
    EXPECT_FALSE(JoinPushPath(std::string(1021, 'a'), "bc", kMaxPushPath, out));
    EXPECT_EQ(out.size(), 1023u);  // left as it was
}

// The flags are tried in order and the first that applies decides: the second row gives 3600
// although the later flags are set too. Configured minutes replace a default, so 10 minutes of
// sync give 600 s instead of 7200, and 30 minutes of cache give 1800 instead of 1200.
TEST(RemoteNames, ReceiveTimeoutTable) {
    testsupport::TempDir home;
    platform::base::SetInstanceHome(home.path());
    struct Case {
        XmlOperationFlags flags;
        // Read only when the fourth flag decides: the rows after it carry 10 here and still get
        // the cache time.
        long syncMinutes;  // 0: not configured
        long cacheMinutes;
        unsigned long secs;
    } cases[] = {
        {{false, true, true, true, true}, 0, 0, 300},
        {{true, true, true, true, true}, 5, 5, 3600},
        {{true, false, true, true, true}, 5, 5, 7200},
        {{true, false, false, true, true}, 0, 5, 7200},
        {{true, false, false, true, true}, 10, 5, 600},
        {{true, false, false, false, true}, 10, 0, 1200},
        {{true, false, false, false, true}, 10, 30, 1800},
        {{true, false, false, false, false}, 10, 30, 1200},
    };
    for (const Case& c : cases) {
        // Both values are written for every row, zeros included, so that nothing lingers from the
        // row before: the fourth row needs sync at 0 after the third had set it to 5.
        QDPlatformInfo::setNumber(platform::settings::kUpdateFlagsSection,
                                  platform::settings::kSyncup10PlusTimeOutValue, c.syncMinutes);
        QDPlatformInfo::setNumber(platform::settings::kUpdateFlagsSection,
                                  platform::settings::kCacheOpTimeoutValue, c.cacheMinutes);
        unsigned long minutes = 99;
        const char* name = nullptr;
        EXPECT_EQ(XmlReceiveTimeout(c.flags, minutes, name), c.secs)
            << c.flags.longOperation << c.flags.copySoftware << c.flags.copyKestrum
            << c.flags.syncup10Plus << c.flags.testOrDeleteCache;
    }
    // The home is process-wide state and its folder belongs to this test, so it is unset before
    // the folder's object goes out of scope.
    platform::base::SetInstanceHome({});
}

// Each reply is judged twice: which kind it is, and whether that kind is accepted. An unset field
// is a case of its own, apart from one set to 0.
TEST(RemoteNames, RepliesJudgedByTag) {
    using UpdatePatches::GenericResponse;
    using UpdatePatches::SWAgentCacheOpResp;
    // A null text leaves the text unset.
    auto generic = [](std::optional<int> code, const char* text) {
        GenericResponse r;
        if (code)
            r.SetInt(GenericResponse::kErrorCode, *code);
        if (text != nullptr)
            r.SetString(GenericResponse::kErrorStr, text);
        return r;
    };
    auto cacheOp = [](std::optional<int> status) {
        SWAgentCacheOpResp r;
        if (status)
            r.SetInt(SWAgentCacheOpResp::kStatus, *status);
        return r;
    };
    UpdatePatches::RemoveUpdatesJobStatus removeUnset, removeSet;
    // Any code other than 0 would do to show the rule: a removal status of 3 is still accepted,
    // and only a missing code is refused.
    removeSet.SetInt(UpdatePatches::RemoveUpdatesJobStatus::kReturnCode, 3);
    const struct {
        // Replies are held by value as the base class, so the judgement can use only what the base
        // carries, such as the tag and the fields set, and not the C++ type.
        CNMessageBase reply;
        XmlReplyKind kind;
        // Accepted is not the same as succeeded: a cache operation with status 2 is CacheOpFailed
        // and yet accepted, while a generic reply with code 5 is refused.
        bool accepted;
    } cases[] = {
        {generic(std::nullopt, nullptr), XmlReplyKind::GenericNoCode, false},
        {generic(std::nullopt, "text"), XmlReplyKind::GenericNoCode, false},
        {generic(5, nullptr), XmlReplyKind::GenericFailed, false},
        {generic(5, "disk full"), XmlReplyKind::GenericFailed, false},
        {generic(0, "ignored"), XmlReplyKind::GenericSucceeded, true},
        {cacheOp(1), XmlReplyKind::CacheOpSucceeded, true},
        {cacheOp(2), XmlReplyKind::CacheOpFailed, true},
        {cacheOp(7), XmlReplyKind::CacheOpUnknown, true},
        {cacheOp(std::nullopt), XmlReplyKind::CacheOpNoStatus, true},
        {removeUnset, XmlReplyKind::RemoveUpdatesNoCode, false},
        {removeSet, XmlReplyKind::RemoveUpdatesStatus, true},
        {UpdatePatches::CacheSyncRsp(), XmlReplyKind::ForCaller, true},
        {UpdatePatches::RCTransferInfoReq(), XmlReplyKind::ForCaller, true},
        {UpdatePatches::AkamaiDownloadStatusResp(), XmlReplyKind::ForCaller, true},
        {UpdatePatches::OSInfoResp(), XmlReplyKind::ForCaller, true},
        {UpdatePatches::QDApplianceUnixPlatforms(), XmlReplyKind::ForCaller, true},
        {UpdatePatches::ComputeQDApplianceUnixOSPatches(), XmlReplyKind::ForCaller, true},
        {UpdatePatches::PerformRegKeyOperation(), XmlReplyKind::ForCaller, true},
        {UpdatePatches::CacheOpReq(), XmlReplyKind::Unknown, false},
    };
    for (const auto& c : cases) {
        // The tag name is printed on a failure because several rows share the kind ForCaller and
        // could not be told apart by it.
        const XmlReplyJudgement judged = JudgeXmlReply(c.reply);
        EXPECT_EQ(judged.kind, c.kind) << c.reply.getTagName();
        EXPECT_EQ(XmlReplyAccepted(judged), c.accepted) << c.reply.getTagName();
    }
    // The kTag constants must equal the ids that the message classes report. A class whose id
    // changed without its constant would no longer match the tag that stands for it.
    EXPECT_EQ(GenericResponse().getTagID(), kTagGenericResponse);
    EXPECT_EQ(SWAgentCacheOpResp().getTagID(), kTagSWAgentCacheOpResp);
    EXPECT_EQ(UpdatePatches::RemoveUpdatesJobStatus().getTagID(), kTagRemoveUpdatesJobStatus);
    EXPECT_EQ(UpdatePatches::RCTransferInfoReq().getTagID(), kTagRCTransferInfoReq);
    EXPECT_EQ(UpdatePatches::OSInfoResp().getTagID(), kTagOSInfoResp);
    EXPECT_EQ(UpdatePatches::QDApplianceUnixPlatforms().getTagID(), kTagQDApplianceUnixPlatforms);
    EXPECT_EQ(UpdatePatches::ComputeQDApplianceUnixOSPatches().getTagID(),
              kTagComputeQDApplianceUnixOSPatches);
    EXPECT_EQ(UpdatePatches::PerformRegKeyOperation().getTagID(), kTagPerformRegKeyOperation);
}

}  // namespace
