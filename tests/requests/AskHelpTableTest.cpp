// `upd-peer ask --help` lists every XML question the host's request table answers, by its class
// and tag, with each field of the class: an operator learns there what the peer can send.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/msg/MessageCatalog.h"
#include "src/requests/RequestDispatch.h"
#include "tests/support/Process.h"

namespace {

TEST(AskHelp, ListsEveryQuestionTheHostAnswersWithItsFields) {
    const auto help = testsupport::RunCommand({UPD_PEER_BIN, "ask", "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.output;
    const auto& catalog = platform::msg::MessageCatalog::Instance();
    for (const auto& row : upd::requests::XmlRequestRows()) {
        const auto* cls = catalog.FindByTag(row.tag);
        ASSERT_NE(cls, nullptr) << row.name;
        char heading[96];
        std::snprintf(heading, sizeof heading, "  %s (0x%08X)\n", cls->def->name, row.tag);
        const auto at = help.output.find(heading);
        ASSERT_NE(at, std::string::npos) << heading << help.output;
        // The class's lines run to the next heading (a line indented by two spaces only).
        std::size_t next = at + 1;
        while ((next = help.output.find("\n  ", next)) != std::string::npos &&
               help.output.compare(next, 4, "\n   ") == 0)
            ++next;
        const std::string block =
            help.output.substr(at, next == std::string::npos ? next : next - at);
        help.output.substr(at, next == std::string::npos ? next : next - at);
        for (const auto& field : cls->fields)
            EXPECT_NE(block.find(std::string(field.def->name) + " ("), std::string::npos)
                << field.def->name << " in\n"
                << block;
    }
}

}  // namespace
