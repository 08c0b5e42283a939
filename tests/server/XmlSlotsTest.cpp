// The server's XML send and receive slots: which message each job type puts there, who owns it,
// and that every message the server made is released. The sanitized build checks the last part:
// each test runs in a process of its own, and a message left behind fails it as a leak.
#include <gtest/gtest.h>

#include "platform/log/LogCapture.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesJobRequests.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

class XmlSlotsTest : public dbtest::DbEngineTest {
  protected:
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(XmlSlotsTest);

struct SlotCase {
    int jobType;
    bool sendMade;
    int sendIndex;  // of subsystem 23
    bool receiveMade;
};

// Send: remove updates (2) -> (23, 107), generic (1) -> (23, 62); receive: only generic ->
// (23, 2). Every other job type leaves the slot empty and fails.
const SlotCase kSlotCases[] = {
    {TK_JOBTYPE_INSTALL_UPDATES, false, 0, false},
    {TK_JOBTYPE_GENERIC, true, 62, true},
    {TK_JOBTYPE_REMOVE_UPDATES, true, 107, false},
    {TK_JOBTYPE_INSTALL_SOFTWARE, false, 0, false},
    {TK_JOBTYPE_REMOVE_SOFTWARE, false, 0, false},
    {5, false, 0, false},  // values the enumeration can hold without naming them
    {7, false, 0, false},
};

TEST_P(XmlSlotsTest, JobTypeSelectsTheMessage) {
    CQDPatchesUpdateDBServer server;
    for (const SlotCase& c : kSlotCases) {
        SCOPED_TRACE("job type " + std::to_string(c.jobType));
        const auto jobType = static_cast<TK_JOBTYPE>(c.jobType);
        // A message already in a slot goes whatever the new job type is.
        ASSERT_TRUE(server.setupXMLSendData(TK_JOBTYPE_GENERIC));
        ASSERT_TRUE(server.setupXMLReceiveData(TK_JOBTYPE_GENERIC));

        EXPECT_EQ(server.setupXMLSendData(jobType), c.sendMade);
        const CNMessageBase* send = server.GetXMLSendMessage();
        ASSERT_EQ(send != nullptr, c.sendMade);
        if (send != nullptr) {
            EXPECT_EQ(send->getSubsystem(), 23);
            EXPECT_EQ(send->getIndex(), c.sendIndex);
        }
        EXPECT_EQ(server.setupXMLReceiveData(jobType), c.receiveMade);
        const CNMessageBase* receive = server.GetXMLReceiveMessage();
        ASSERT_EQ(receive != nullptr, c.receiveMade);
        if (receive != nullptr) {
            EXPECT_EQ(receive->getSubsystem(), 23);
            EXPECT_EQ(receive->getIndex(), 2);
        }
    }
    // The last case left both slots empty; the destructor frees what a slot would hold.
    ASSERT_TRUE(server.setupXMLSendData(TK_JOBTYPE_REMOVE_UPDATES));
    ASSERT_TRUE(server.setupXMLReceiveData(TK_JOBTYPE_GENERIC));
}

TEST_P(XmlSlotsTest, RemoveUpdatesRequestIsTheDocumentedOne) {
    CQDPatchesUpdateDBServer server;
    ASSERT_TRUE(server.setupXMLSendData(TK_JOBTYPE_REMOVE_UPDATES));
    const CNMessageBase* send = server.GetXMLSendMessage();
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->getTagID(), 0x17F042D7u);
    EXPECT_EQ(send->GetClass(), UpdatePatches::RemoveUpdatesJobReq::Resolved());
    EXPECT_FALSE(send->isSet(UpdatePatches::RemoveUpdatesJobReq::kJobId)) << "made empty";
    EXPECT_TRUE(server.freeXMLSendData());
    EXPECT_EQ(server.GetXMLSendMessage(), nullptr);
}

// What the server made is its own: freeing, the next setup and storing a caller's message all
// release it. What a caller stored stays the caller's: the server neither frees nor keeps it.
TEST_P(XmlSlotsTest, OwnershipOfTheSendMessage) {
    UpdatePatches::CacheOpReq callers;
    callers.SetInt(UpdatePatches::CacheOpReq::kOpCode, 6);
    {
        CQDPatchesUpdateDBServer server;
        ASSERT_TRUE(server.setupXMLSendData(TK_JOBTYPE_REMOVE_UPDATES));
        ASSERT_TRUE(server.setupXMLSendData(TK_JOBTYPE_GENERIC));  // the first one goes
        EXPECT_FALSE(server.setupXMLSendData(static_cast<TK_JOBTYPE>(0)));
        EXPECT_EQ(server.GetXMLSendMessage(), nullptr);
        ASSERT_TRUE(server.setupXMLSendData(TK_JOBTYPE_REMOVE_UPDATES));
        server.SetXMLSendMessage(&callers);  // the server's own goes
        EXPECT_EQ(server.GetXMLSendMessage(), &callers);
        EXPECT_TRUE(server.freeXMLSendData());
        EXPECT_EQ(server.GetXMLSendMessage(), nullptr);
        server.SetXMLSendMessage(&callers);
        ASSERT_TRUE(server.setupXMLSendData(TK_JOBTYPE_REMOVE_UPDATES));  // replaces, not frees
        EXPECT_EQ(server.GetXMLSendMessage()->getTagID(), 0x17F042D7u);
        server.SetXMLSendMessage(&callers);
        // The server ends holding the caller's message: its destructor must leave it alone.
    }
    EXPECT_EQ(callers.GetIntOr(UpdatePatches::CacheOpReq::kOpCode, -1), 6);
    std::string text;
    EXPECT_EQ(callers.serialize(text), 0);
}

TEST_P(XmlSlotsTest, ReceiveSlotIsReleasedBeforeTheNextSetup) {
    CQDPatchesUpdateDBServer server;
    ASSERT_TRUE(server.setupXMLReceiveData(TK_JOBTYPE_GENERIC));
    ASSERT_TRUE(server.setupXMLReceiveData(TK_JOBTYPE_GENERIC));
    EXPECT_FALSE(server.setupXMLReceiveData(TK_JOBTYPE_REMOVE_UPDATES));
    EXPECT_EQ(server.GetXMLReceiveMessage(), nullptr);
    ASSERT_TRUE(server.setupXMLReceiveData(TK_JOBTYPE_GENERIC));
    EXPECT_TRUE(server.freeXMLReceiveData());
    EXPECT_TRUE(server.freeXMLReceiveData());  // an empty slot frees nothing and succeeds
    EXPECT_EQ(server.GetXMLReceiveMessage(), nullptr);
}

}  // namespace
