// The host's event texts and job-state names against the one list of job events (JobEventIds.h):
// every event the list names has exactly one text, and every text and state name is an event of
// the list. The list is read from its header, so that a constant added there without a text (or a
// text added here without a constant) fails this test rather than showing as "Update job event
// 0x...".
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "host/console/JobStateNames.h"
#include "host/init/EventMessages.h"
#include "src/shared/records/JobEventIds.h"
#include "tests/support/TreePaths.h"

namespace {

// Each value of the list with the names that hold it.
std::map<int64_t, std::set<std::string>> EventConstants() {
    std::ifstream in(std::filesystem::path(UPD_SOURCE_DIR) / "src/shared/records/JobEventIds.h");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string code = text.str();
    static const std::regex declared(R"(constexpr\s+\w+\s+(kEvent\w+)\s*=)");
    static const std::regex valued(R"(inline constexpr int32_t (kEvent\w+) = (0x44[0-9A-F]{6});)");
    std::map<int64_t, std::set<std::string>> constants;
    std::size_t declarations = 0;
    for (std::sregex_iterator it(code.begin(), code.end(), declared), end; it != end; ++it)
        ++declarations;
    for (std::sregex_iterator it(code.begin(), code.end(), valued), end; it != end; ++it)
        constants[std::stoll((*it)[2].str(), nullptr, 16)].insert((*it)[1].str());
    std::size_t read = 0;
    for (const auto& [value, names] : constants) read += names.size();
    // A constant written in another form would escape the checks below: it fails here instead.
    EXPECT_EQ(read, declarations) << "a job event of the list is not written as "
                                     "'inline constexpr int32_t kEvent... = 0x44XXXXXX;'";
    return constants;
}

std::string Hex(int64_t id) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << id;
    return out.str();
}

TEST(EventLists, EveryEventOfTheListHasExactlyOneTextAndEveryTextAnEvent) {
    const auto constants = EventConstants();
    ASSERT_GT(constants.size(), 40u);
    std::map<int64_t, int> texts;
    for (const host::EventMessage& m : host::KnownEventMessages()) {
        ++texts[m.id];
        EXPECT_TRUE(constants.count(m.id)) << Hex(m.id) << " has a text and no constant";
        EXPECT_FALSE(std::string(m.text).empty()) << Hex(m.id);
    }
    for (const auto& [value, names] : constants)
        EXPECT_EQ(texts[value], 1)
            << Hex(value) << " (" << *names.begin() << ") has " << texts[value] << " texts";
    EXPECT_EQ(texts.size(), constants.size());
}

// The events a software job's state is named by, each with its name; the other events of the
// list name no state. Read through the host's own lookup, so that a state keyed by a value
// outside the list cannot be named.
TEST(EventLists, JobStateNamesAreEventsOfTheList) {
    const std::map<int64_t, std::string> named = {
        {upd::events::kEventUpdatesInstalled, "updates installed"},
        {upd::events::kEventInstallFailed, "install failed"},
        {upd::events::kEventRemoveUpdatesFailed, "remove updates failed"},
        {upd::events::kEventRemoveUpdatesNoReturnCode, "remove updates: no answer from the client"},
        {upd::events::kEventAttachFailed, "client not reachable"},
        {upd::events::kEventExchangeFailed, "exchange with the client failed"},
        {upd::events::kEventNoMemory, "out of memory"},
        {upd::events::kEventUninstallTimedOut, "uninstall timed out"},
        {upd::events::kEventRemoveUpdatesLaunched, "remove updates launched"},
        {upd::events::kEventRemoveUpdatesSucceeded, "remove updates succeeded"},
        {upd::events::kEventJobInterrupted, "stopped by the operator"},
        {upd::events::kEventUninstallRecordsUnreadable,
         "uninstall failed: installed packages unreadable"},
        {upd::events::kEventUninstallFailed, "uninstall failed"},
        {upd::events::kEventUninstallDone, "uninstall done"},
        {upd::events::kEventNothingToUninstall, "nothing to uninstall"},
        {upd::events::kEventUninstallReleaseUnreadable,
         "uninstall failed: client release unreadable"},
        {upd::events::kEventUninstallInputNotWritten, "uninstall failed: input file not written"},
        {upd::events::kEventUninstallStateUnreadable, "uninstall failed: job state unreadable"},
        {upd::events::kEventUninstallEndedOnClient, "uninstall failed: ended before completion"},
        {upd::events::kEventUninstallAttachFailed, "client library not attached"},
        {upd::events::kEventUninstallStarted, "uninstall started"},
        {upd::events::kEventPackageUninstalled, "package uninstalled"},
        {upd::events::kEventUninstallDoneReboot, "uninstall done, reboot needed"},
    };
    const auto constants = EventConstants();
    for (const auto& [value, names] : constants) {
        const auto expected = named.find(value);
        EXPECT_EQ(host::JobStateName(value, 0),
                  expected == named.end() ? std::string() : expected->second)
            << Hex(value);
    }
    for (int64_t id = upd::events::kFirstJobEvent; id <= upd::events::kLastJobEvent; ++id) {
        if (!constants.count(id)) {
            EXPECT_EQ(host::JobStateName(id, 0), "") << Hex(id) << " is named and no constant";
        }
    }
    // The statuses an installer reports name their state where no event does.
    EXPECT_EQ(host::JobStateName(0, 4003), "uninstalled on the client, reboot needed");
    EXPECT_EQ(host::JobStateName(0, 4013), "uninstalled on the client");
    EXPECT_EQ(host::JobStateName(0, 4014), "");
}

}  // namespace
