// The outbound XML exchange against upd-peer serve over real TLS: replies judged by tag, the
// one-call exchanges and their copies, the kept remove-updates result, the receive time-out.
#include "platform/clock/Clock.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesRemoteReplies.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/server/remote/RemotePeerFixture.h"

namespace remotetest {
namespace {

std::string Xml(const CNMessageBase& message) {
    std::string text;
    EXPECT_EQ(message.serialize(text), 0);
    return text;
}

class RemoteXmlTest : public RemotePeerTest {
  protected:
    // The peer answers every XML request with this message.
    void AnswerWith(const CNMessageBase& reply) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "0x%08X", reply.getTagID());
        StartPeer(std::string("on xml * reply xml ") + tag + " " +
                  Payload("reply.xml", Xml(reply)) + "\n");
    }
    std::unique_ptr<CQDPatchesUpdateDBServer> Server(int job = 5) {
        return std::make_unique<CQDPatchesUpdateDBServer>("central", 1, PeerHost().c_str(), 1,
                                                          nullptr, job, 0, false);
    }
    UpdatePatches::CacheOpReq m_request;
};
UPD_DB_ENGINES(RemoteXmlTest);

TEST_P(RemoteXmlTest, GenericResponseWithCodeButNoTextFails) {
    UpdatePatches::GenericResponse reply;
    reply.SetInt(UpdatePatches::GenericResponse::kErrorCode, 5);
    AnswerWith(reply);
    auto server = Server();
    UpdatePatches::GenericResponse copied;
    EXPECT_FALSE(server->SendAndReceiveXMLMsg(&m_request, &copied));
    EXPECT_EQ(copied.GetIntOr(UpdatePatches::GenericResponse::kErrorCode, -1), 5);
    EXPECT_TRUE(m_log.Contains("Requested Operation on Client failed with error code [5]."));
    EXPECT_TRUE(m_peer->Received("XML", "0x17A9F8BB"));
}

TEST_P(RemoteXmlTest, GenericResponseWithCodeZeroSucceeds) {
    UpdatePatches::GenericResponse reply;
    reply.SetInt(UpdatePatches::GenericResponse::kErrorCode, 0);
    AnswerWith(reply);
    auto server = Server();
    UpdatePatches::GenericResponse copied;
    EXPECT_TRUE(server->SendAndReceiveXMLMsg(&m_request, &copied));
    EXPECT_TRUE(m_log.Contains("Requested Operation on Client succeeded"));
    // The request stays the caller's: freeing and setting up the send slot leaves it alone.
    EXPECT_TRUE(server->freeXMLSendData());
    EXPECT_FALSE(server->setupXMLSendData(static_cast<TK_JOBTYPE>(0)));
    EXPECT_TRUE(m_request.IsValid());
    std::string text;
    EXPECT_EQ(m_request.serialize(text), 0);
    // A request the server made goes when the caller stores its own in its place (the leak
    // checker of the sanitized build sees it otherwise).
    EXPECT_TRUE(server->setupXMLSendData(TK_JOBTYPE_GENERIC));
    server->SetXMLSendMessage(&m_request);
    server->SetXMLSendMessage(nullptr);
    EXPECT_TRUE(m_request.IsValid());
}

TEST_P(RemoteXmlTest, GenericExchangeAcceptsOtherKnownRepliesWithoutCopy) {
    UpdatePatches::CacheSyncRsp reply;
    reply.SetInt(UpdatePatches::CacheSyncRsp::kErrorCode, 0);
    AnswerWith(reply);
    auto server = Server();
    UpdatePatches::GenericResponse copied;
    EXPECT_TRUE(server->SendAndReceiveXMLMsg(&m_request, &copied));
    EXPECT_FALSE(copied.isSet(UpdatePatches::GenericResponse::kErrorCode));
}

TEST_P(RemoteXmlTest, WrongReplyOfATypedExchangeFails) {
    UpdatePatches::GenericResponse reply;
    reply.SetInt(UpdatePatches::GenericResponse::kErrorCode, 0);
    AnswerWith(reply);
    auto server = Server();
    UpdatePatches::CacheSyncRsp copied;
    EXPECT_FALSE(server->SendAndReceiveCacheMsg(&m_request, &copied));
    EXPECT_TRUE(
        m_log.Contains("Wrong response object received. Expected response "
                       "[Tag_CacheSyncRsp] and received response [Tag_GenericResponse]"));
}

TEST_P(RemoteXmlTest, TransferCountIsCopied) {
    UpdatePatches::RCTransferInfoReq reply;
    reply.SetUInt64(UpdatePatches::RCTransferInfoReq::kJobId, 77);
    reply.SetInt(UpdatePatches::RCTransferInfoReq::kFilesCount, 42);
    AnswerWith(reply);
    auto server = Server();
    UpdatePatches::RCTransferInfoReq request, copied;
    request.SetUInt64(UpdatePatches::RCTransferInfoReq::kJobId, 77);
    request.SetInt(UpdatePatches::RCTransferInfoReq::kFilesCount, 0);
    EXPECT_TRUE(server->SendAndReceiveRCTransferCountMsg(&request, &copied));
    EXPECT_EQ(copied.GetIntOr(UpdatePatches::RCTransferInfoReq::kFilesCount, -1), 42);
    EXPECT_EQ(server->GetNetwork(), nullptr);  // the one-call session is gone again
}

TEST_P(RemoteXmlTest, RemoveUpdatesResultIsKept) {
    UpdatePatches::RemoveUpdatesJobStatus reply;
    reply.SetInt(UpdatePatches::RemoveUpdatesJobStatus::kReturnCode, 0);
    reply.SetString(UpdatePatches::RemoveUpdatesJobStatus::kErrorStr, "launched");
    AnswerWith(reply);
    auto server = Server();
    server->SetRemoteAttachNames();
    // The remove-updates job request the server makes itself reaches the client as such.
    ASSERT_TRUE(server->setupXMLSendData(TK_JOBTYPE_REMOVE_UPDATES));
    ASSERT_TRUE(server->ReplaceOwnedNetwork());
    EXPECT_TRUE(server->networkOperationsXML(77, 5, false));
    EXPECT_TRUE(m_peer->Received("XML", "0x17F042D7"));
    server->freeXMLReceiveData();
    server->freeXMLSendData();
    UpdatePatches::RemoveUpdatesJobStatusCode code = -1;
    std::string text;
    EXPECT_TRUE(server->getAUJobOnRemoteClientReturnCode(code, text));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text, "launched");
}

TEST_P(RemoteXmlTest, UnknownReplyFailsAndIsReported) {
    UpdatePatches::CacheOpReq reply;  // a request, not an answer the server knows
    reply.SetInt(UpdatePatches::CacheOpReq::kOpCode, 6);
    AnswerWith(reply);
    auto server = Server(77);
    server->SetRemoteAttachNames();
    server->SetXMLSendMessage(&m_request);
    ASSERT_TRUE(server->ReplaceOwnedNetwork());
    EXPECT_FALSE(server->networkOperationsXML(77, 5, false));
    server->SetXMLSendMessage(nullptr);
    EXPECT_TRUE(m_log.Contains("Failed to process xml message. Unknown  TagId [Tag_CacheOpReq]"));
    EXPECT_TRUE(m_log.Contains("Failed in send/receive XML messages."));
    EXPECT_TRUE(m_log.Contains("evMsg [1140851182]") ||
                m_log.Contains("set successfully in JMZulmarinUpdateStatus"));
}

// A silent peer: without the long-operation flag the reply is awaited 300 s (3 s at this scale);
// a configured cache-operation time-out is announced when it applies.
TEST_P(RemoteXmlTest, SilentPeerTimesOutOnTheScaledClock) {
    StartPeer("on any * ignore\n");
    // The attach may wait 6 s at this scale: a TLS handshake on a busy machine takes a while.
    ASSERT_EQ(QDPlatformInfo::setNumber("UpdateFlags", "nRemClientConnectTimeOutInMin", 10), 1);
    platform::clock::ScopedTimeScale scale(0.01);
    auto server = Server();
    server->SetRemoteAttachNames();
    server->SetXMLSendMessage(&m_request);
    ASSERT_TRUE(server->ReplaceOwnedNetwork());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(server->networkOperationsXML(0, 0, false));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(m_log.Contains("Failed to receive message"));
    server->SetXMLSendMessage(nullptr);

    ASSERT_EQ(QDPlatformInfo::setNumber("UpdateFlags", "nCacheOPTimeoutInMin", 30), 1);
    server->SetLongOperation(true);
    server->SetFlagForTestOrDeleteCacheOp(true);
    EXPECT_EQ(server->XMLReceiveTimeoutSecs(), 1800u);
    EXPECT_TRUE(
        m_log.Contains("Test Or Delete Cache operation timeout is set in registry "
                       "[UpdateFlags\\nCacheOPTimeoutInMin]. New timeout duration is: "
                       "[30] mins"));
}

}  // namespace
}  // namespace remotetest
