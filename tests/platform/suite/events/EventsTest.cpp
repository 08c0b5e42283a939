// Events: argument lists, events raised with their arguments and job, console answers, the sink
// that stores them, and the log lines they leave.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/suite/events/EvEvent.h"
#include "platform/suite/events/EvMessageEntities.h"
#include "platform/suite/events/EvXRV.h"
#include "platform/suite/events/EventRecord.h"
#include "platform/suite/jobs/ArgumentInfo.h"

using platform::suite::EventRecord;

namespace {

TEST(ArgumentInfo, KindsClearCopyAndAssignment) {
    ArgumentInfo args;
    EXPECT_TRUE(args.AddArgument(ArgumentInfo::ARG_INT, 42LL));
    EXPECT_TRUE(args.AddArgument(ArgumentInfo::ARG_STRING, "client-a"));
    // The literal 11 is the same kind as ARG_STRING. A null text is kept as an empty argument, so
    // the arguments after it would not change position.
    EXPECT_TRUE(args.AddArgument(11, static_cast<const char*>(nullptr)));
    EXPECT_EQ(args.GetArgumentTexts(), (std::vector<std::string>{"42", "client-a", ""}));
    EXPECT_EQ(args.GetArguments()[0].kind, 5);
    EXPECT_EQ(args.GetArguments()[1].kind, 11);

    platform::log::LogCapture capture;
    // The kind and the type of the value must match: 11 refuses a number, 5 refuses a text, and 3
    // refuses a text as well. A refused argument leaves the list as it was, hence the count of 3
    // below.
    EXPECT_FALSE(args.AddArgument(11, 7LL));
    EXPECT_FALSE(args.AddArgument(5, "text"));
    EXPECT_FALSE(args.AddArgument(3, "text"));
    EXPECT_EQ(args.GetArgumentCount(), 3u);
    EXPECT_TRUE(capture.Contains("does not fit"));

    ArgumentInfo copy;
    // This argument makes replacing visible: if the copy appended, the list would hold four
    // entries.
    copy.AddArgument(ArgumentInfo::ARG_INT, 1LL);
    copy.CopyArguments(args);  // replaces
    EXPECT_EQ(copy.GetArgumentTexts(), args.GetArgumentTexts());
    // Copying onto itself must keep the arguments; clearing the target first would empty the
    // source too.
    copy.CopyArguments(copy);
    EXPECT_EQ(copy.GetArgumentCount(), 3u);
    ArgumentInfo assigned;
    assigned = args;
    // Clearing the source after the assignment shows that the assigned object owns its arguments
    // and does not share them.
    args.Clear();
    EXPECT_EQ(args.GetArgumentCount(), 0u);
    EXPECT_EQ(assigned.GetArgumentCount(), 3u);

    EvMessageEntities entities;
    entities.m_entity[2] = 9;
    EvMessageEntities other = entities;
    EXPECT_EQ(other, entities);
    other.Clear();
    EXPECT_EQ(other, EvMessageEntities{});
}

TEST(EvEvent, RaisesEventsWithTheirArgumentsThenStartsAfresh) {
    // Both captures are set up before the first event, as they are to see everything the three
    // calls produce.
    platform::suite::EventCapture events;
    platform::log::LogCapture log;
    EvEvent event(77);
    // Strings and both integer types end up as text, in the order they were streamed.
    event << "client-a" << 3 << std::string("SP24") << 5L;
    EXPECT_TRUE(event.InfoEvent(0x44000119, 77, 256));
    // Raising an event uses up its arguments, so the same object can be filled again: the second
    // event carries only client-b and the third none.
    event << "client-b";
    EXPECT_TRUE(event.MajorEvent(0x4400011A, 0, 256));
    EXPECT_TRUE(event.InfoEvent(0x44000001, 0, 0));

    const auto recorded = events.Events();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0].kind, EventRecord::INFO);
    EXPECT_EQ(recorded[0].messageId, 0x44000119);
    EXPECT_EQ(recorded[0].jobId, 77);
    EXPECT_EQ(recorded[0].flags, 256);
    EXPECT_EQ(recorded[0].arguments, (std::vector<std::string>{"client-a", "3", "SP24", "5"}));
    EXPECT_EQ(recorded[1].kind, EventRecord::MAJOR);
    EXPECT_EQ(recorded[1].arguments, (std::vector<std::string>{"client-b"}));
    EXPECT_TRUE(recorded[2].arguments.empty());
    EXPECT_TRUE(log.Contains("Info event [0x44000119] flags [256] arguments [client-a], [3]"));
    // Ids are logged in lower-case hexadecimal, so 0x4400011A appears as 0x4400011a.
    EXPECT_TRUE(log.Contains("Major event [0x4400011a]"));
}

TEST(EvXRV, ConsoleAnswersAreRecorded) {
    platform::suite::EventCapture events;
    EXPECT_TRUE(EvXRV::sendSCMResponse(0x44000119, 4321, "client-a"));
    // A null client name is accepted and recorded as an empty string.
    EXPECT_TRUE(EvXRV::sendSCMResponse(0x4400011A, 1, nullptr));
    const auto recorded = events.Events();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].kind, EventRecord::CONSOLE_RESPONSE);
    EXPECT_EQ(recorded[0].browserId, 4321);
    EXPECT_EQ(recorded[0].clientName, "client-a");
    EXPECT_EQ(recorded[1].clientName, "");
}

// A sink that keeps events in memory in the order they arrive, or refuses them while m_fail is
// set, so a failed store can be tested without a database.
class ListSink : public platform::suite::EventSink {
  public:
    bool Store(const EventRecord& event) override {
        if (m_fail)
            return false;
        m_stored.push_back(event);
        return true;
    }
    bool m_fail = false;
    std::vector<EventRecord> m_stored;
};

TEST(EventSink, StoresEveryEventAndReportsAFailedStore) {
    auto sink = std::make_shared<ListSink>();
    // The sink is shared by the whole process, so the previous one is kept and put back at the
    // end; otherwise later tests would go on storing here.
    auto previous = platform::suite::SetEventSink(sink);
    EvEvent event;
    event << "x";
    EXPECT_TRUE(event.InfoEvent(1, 2, 3));
    EXPECT_TRUE(EvXRV::sendSCMResponse(4, 5, "y"));
    ASSERT_EQ(sink->m_stored.size(), 2u);
    EXPECT_EQ(sink->m_stored[0].arguments, std::vector<std::string>{"x"});

    // From here Store returns false, and the raising call has to pass that on to its caller and
    // log it.
    sink->m_fail = true;
    platform::log::LogCapture log;
    EXPECT_FALSE(event.MajorEvent(6, 7, 0));
    EXPECT_TRUE(log.Contains("Failed to store event"));
    // Restoring returns the sink it replaces, which also confirms that the failure did not
    // uninstall it.
    EXPECT_EQ(platform::suite::SetEventSink(previous), sink);
}

}  // namespace
