// The job event sink: where its log lines go and how the one job error is recorded, replaced and
// read back.
#include <gtest/gtest.h>

#include <queue>
#include <string>
#include <vector>

#include "platform/log/EvDebugFileInstance.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "tests/shared/SharedTestHome.h"
#include "tests/support/TempDir.h"

namespace {

using nPatchDownload::CPatchDebug;
using nPatchDownload::IPatchEvent;
using nPatchDownload::tErrorDetails;

// Builds the argument queue that SetSpecificError takes, in the order of the texts. An entry gets
// the address of its value and a kind that says how to read it, so the two must agree: the string
// kind goes with the address of a std::string.
std::queue<tErrorDetails> Details(const std::vector<std::string>& texts) {
    std::queue<tErrorDetails> q;
    for (const std::string& t : texts) q.emplace(tErrorDetails::ERROR_DESC_STRING, &t);
    return q;
}

// Takes the queue by value because a std::queue can be read through only by popping it; the
// caller's queue keeps its entries.
std::vector<std::string> Texts(std::queue<tErrorDetails> q) {
    std::vector<std::string> texts;
    for (; !q.empty(); q.pop()) texts.push_back(q.front().m_text);
    return texts;
}

// Each logging operation writes with the level, job id and function of its row.
TEST(CPatchDebugTest, EveryLoggingOperationWritesItsRow) {
    sharedtest::TestHome home;
    CPatchDebug sink;
    // The calls go through the interface, so the overloads are resolved as a caller that holds
    // only an IPatchEvent sees them.
    IPatchEvent& e = sink;
    e.debug("one %d", 1);
    e.debugLvl(2, "two %s", "b");
    // The type of the second argument picks the overload: 77L is taken as the job id, while the
    // text in the call above leaves the id at 0.
    e.debugLvl(2, 77L, "three");
    e.DebugJob("JobFn", 78L, "four");
    e.DebugJob(3, "JobFn3", 79L, "five");
    e.Debug("Fn", "six");
    e.DebugLvl("FnLvl", 4, "seven");
    e.DebugLvl("FnLvlJob", 5, 80L, "eight %u", 8u);
    struct Row {
        const char* tail;
    };
    // A tail starts at the job id. Where the call names no function a dash stands in its place, as
    // in " 77 - three".
    const Row rows[] = {{" 0 - one 1"},     {" 0 - two b"},          {" 77 - three"},
                        {" 78 JobFn four"}, {" 79 JobFn3 five"},     {" 0 Fn six"},
                        {" 0 FnLvl seven"}, {" 80 FnLvlJob eight 8"}};
    for (const Row& row : rows) EXPECT_TRUE(home.log().Contains(row.tail)) << row.tail;
}

TEST(CPatchDebugTest, LinesGoToTheNamedLogOfTheInstance) {
    sharedtest::TestHome home;
    // The instance is declared outside the block so that it outlives the sink and the logger copy
    // that write through it. The file is read only after both are gone.
    EvDebugFileInstance instance;
    {
        CPatchDebug sink(&instance, "AutoInstallServer", 4242);
        sink.Debug("Caller", "into the server log");  // the table passes job id 0
        // The id given to the constructor stays with the logger, even though the row just written
        // carries 0.
        EXPECT_EQ(sink.GetEvDebug()->getJobId(), 4242);
        // A copy of the logger writes to the same place.
        CPatchDebug copy(*sink.GetEvDebug());
        copy.DebugLvl("Copy", 0, "copied logger");
    }
    const std::string text =
        testsupport::ReadFile(home.path() / "Log Files" / "AutoInstallServer.log");
    EXPECT_NE(text.find(" 0 Caller into the server log"), std::string::npos) << text;
    EXPECT_NE(text.find("Copy copied logger"), std::string::npos) << text;
}

TEST(CPatchDebugTest, FreshSinkHoldsNoError) {
    CPatchDebug sink;
    EXPECT_FALSE(sink.IsSpecificErrorSet());
    // The three outputs start with values that differ from the expected ones, which shows that the
    // call writes them even without an error: 5 becomes 0, KILLED becomes RUNNING and the stale
    // entry goes.
    int id = 5;
    QDJobStatus status = QDJOBSTATUS_KILLED;
    std::queue<tErrorDetails> details = Details({"stale"});
    sink.GetErrorDetails(id, status, details);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(status, QDJOBSTATUS_RUNNING);
    EXPECT_TRUE(details.empty());
}

// The newest error always wins; the override line is written only when the error it replaces
// had arguments.
TEST(CPatchDebugTest, SetSpecificErrorOverrideRules) {
    struct Case {
        std::vector<std::string> first;
        // False passes a null queue for the second error, which is a different input from an empty
        // one.
        bool secondHasDetails;
        std::vector<std::string> second;
        bool overrideLogged;
    };
    const Case cases[] = {
        {{"a", "b"}, true, {"c"}, true},
        {{"a", "b"}, false, {}, true},
        {{}, true, {"c", "d"}, false},
        {{}, false, {}, false},
    };
    for (const Case& c : cases) {
        // A new home and sink for each case keep an override line of one case from satisfying the
        // check of the next.
        sharedtest::TestHome home;
        CPatchDebug sink;
        auto first = Details(c.first);
        sink.SetSpecificError(0x44000046, QDJOBSTATUS_FAILED, &first);
        auto second = Details(c.second);
        sink.SetSpecificError(0x44000061, QDJOBSTATUS_KILLED,
                              c.secondHasDetails ? &second : nullptr);
        // The ids are logged in decimal: 0x44000046 appears as 1140850758 and 0x44000061 as
        // 1140850785.
        const std::string line = "Override original error message Id [" +
                                 std::to_string(0x44000046) + "] with new one [" +
                                 std::to_string(0x44000061) + "]";
        EXPECT_EQ(home.log().Contains(line), c.overrideLogged) << c.first.size();
        EXPECT_TRUE(sink.IsSpecificErrorSet());
        for (int read = 0; read < 2; ++read) {  // reading leaves the error in place
            int id = 0;
            QDJobStatus status = QDJOBSTATUS_RUNNING;
            // The entry put in beforehand must vanish, so the read replaces the caller's queue and
            // does not append to it.
            std::queue<tErrorDetails> out = Details({"caller's"});
            sink.GetErrorDetails(id, status, out);
            EXPECT_EQ(id, 0x44000061);
            EXPECT_EQ(status, QDJOBSTATUS_KILLED);
            // In the second case the new error has no queue, so the result must be empty; the
            // arguments "a" and "b" of the replaced error must not show through.
            EXPECT_EQ(Texts(out), c.second);
        }
        EXPECT_EQ(second.size(), c.second.size());  // the caller keeps its own queue
    }
}

TEST(CPatchDebugTest, ErrorDetailsTakeTheirArgumentByKind) {
    sharedtest::TestHome home;
    const int number = 42;
    const std::string text = "server";
    int target = 0;
    // The pointer kind takes the address of a pointer variable, just as the integer kind takes the
    // address of an int, so the pointer needs a variable of its own.
    const void* pointer = &target;
    const tErrorDetails i(tErrorDetails::ERROR_DESC_INTEGER, &number);
    const tErrorDetails s(tErrorDetails::ERROR_DESC_STRING, &text);
    const tErrorDetails p(tErrorDetails::ERROR_DESC_POINTER, &pointer);
    EXPECT_EQ(i.m_type, tErrorDetails::ERROR_DESC_INTEGER);
    EXPECT_EQ(i.m_value, 42);
    EXPECT_EQ(s.m_text, "server");
    EXPECT_EQ(p.m_pointer, &target);  // the pointer itself, not what it points to
    EXPECT_EQ(p.m_type, tErrorDetails::ERROR_DESC_POINTER);

    // Null data is logged and the requested integer kind is not kept: the entry ends up with the
    // string kind.
    const tErrorDetails nullData(tErrorDetails::ERROR_DESC_INTEGER, nullptr);
    EXPECT_EQ(nullData.m_type, tErrorDetails::ERROR_DESC_STRING);
    EXPECT_TRUE(home.log().Contains("tErrorDetails Input param is null"));
    // The value 9 matches none of the kinds, so the entry equals a default one although the data
    // address is valid.
    const tErrorDetails unknown(static_cast<tErrorDetails::eErrorDescType>(9), &number);
    EXPECT_EQ(unknown, tErrorDetails());
    EXPECT_TRUE(home.log().Contains("Unknown error description type [9]"));

    // The move takes from a copy, so s stays intact for the comparison.
    tErrorDetails source(s);
    tErrorDetails moved(std::move(source));
    EXPECT_EQ(moved, s);
}

}  // namespace
