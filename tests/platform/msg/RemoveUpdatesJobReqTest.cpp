// The remove-updates job request as the update server builds it from (23, 107): its addresses,
// the three job messages it carries, and its XML text form read back by xmllint and the decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/msg/UpdateMessages.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using UpdatePatches::RemoveUpdatesJobReq;

struct RemovalCase {
    const char* what;
    bool pointInTime;
    std::int64_t retractTillTime;  // the job service's 64-bit time
    bool binary;
    bool database;
    bool firstSwitch;
    bool secondSwitch;
};

// The request filled the way a remove-updates job fills it: by position on a message built from
// its pair, the switches set only when on, the time only for a point-in-time removal.
CNMessageBase BuildRequest(const RemovalCase& c, std::int64_t jobId) {
    CNMessageBase request(23, 107);
    TMMsg::InstallUpdatesJobType jobType;
    EXPECT_TRUE(jobType.SetInt(3, 1));
    TMMsg::RemoveUpdatesJobOptions options;
    EXPECT_TRUE(options.SetInt(2, c.binary ? 1 : 0));
    EXPECT_TRUE(options.SetInt(3, c.database ? 1 : 0));
    EXPECT_TRUE(options.SetInt(1, c.pointInTime ? 1 : 0));
    TMMsg::UpdateOption update;
    EXPECT_TRUE(update.SetObject(update.PositionOfId(7), jobType));
    if (c.firstSwitch) {
        EXPECT_TRUE(update.SetInt(update.PositionOfId(3), 1));
    }
    if (c.secondSwitch) {
        EXPECT_TRUE(update.SetInt(update.PositionOfId(1), 1));
    }
    EXPECT_TRUE(update.SetObject(update.PositionOfId(23), options));
    EXPECT_TRUE(request.SetInt(request.PositionOfId(1), jobId));
    if (c.pointInTime) {
        const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.retractTillTime));
        EXPECT_TRUE(request.SetInt(request.PositionOfId(3), low));
    }
    EXPECT_TRUE(request.SetObject(request.PositionOfId(2), update));
    return request;
}

TEST(RemoveUpdatesJobReq, AddressesAreTheDocumentedOnes) {
    CNMessageBase request(23, 107);
    ASSERT_TRUE(request.IsValid());
    EXPECT_EQ(request.getTagID(), 0x17F042D7u);
    EXPECT_EQ(request.getTagName(), "Tag_RemoveUpdatesJobReq");
    EXPECT_STREQ(request.getClassName(), "UpdatePatches::RemoveUpdatesJobReq");
    EXPECT_TRUE(RemoveUpdatesJobReq(request).IsValid());
    for (int id : {1, 2, 3}) EXPECT_EQ(request.PositionOfId(id), id);
    TMMsg::UpdateOption update;
    EXPECT_EQ(update.getTagID(), 0x0CB586BEu);
    EXPECT_EQ(update.PositionOfId(23), 20);
    EXPECT_EQ(int(TMMsg::UpdateOption::kRemoveUpdatesJobOptions), 20);
    EXPECT_EQ(int(TMMsg::UpdateOption::kInstallUpdatesJobType), 7);
    EXPECT_EQ(TMMsg::InstallUpdatesJobType().getSubsystem(), 12);
    EXPECT_EQ(TMMsg::InstallUpdatesJobType().getIndex(), 99);
    EXPECT_EQ(TMMsg::RemoveUpdatesJobOptions().getIndex(), 159);
    // The object fields take only their own class.
    EXPECT_FALSE(request.SetObject(RemoveUpdatesJobReq::kUpdateOption, TMMsg::JobOptionSet()));
    EXPECT_FALSE(update.SetObject(TMMsg::UpdateOption::kRemoveUpdatesJobOptions,
                                  TMMsg::InstallUpdatesJobType()));
    // The generic job's messages exist under their pairs, without fields.
    for (auto [index, name] : {std::pair{62, "Tag_GenericJobReq"}, {2, "Tag_GenericJobResp"}}) {
        CNMessageBase message(23, index);
        ASSERT_TRUE(message.IsValid()) << index;
        EXPECT_EQ(message.getTagName(), name);
        EXPECT_EQ(message.getTagID() >> 24, 23u);
        EXPECT_EQ(message.FieldAt(1), nullptr);
    }
}

// Each request is written, read by xmllint (an independent XML reader) value by value, and
// decoded back both into a message of the pair and into one the decoder picks by element name.
TEST(RemoveUpdatesJobReq, TextFormCarriesEveryValue) {
    const RemovalCase cases[] = {
        {"all, binary, both switches", false, 0, true, false, true, true},
        {"all, neither kind selected", false, 0, false, false, false, false},
        {"point in time, mixed", true, 0x1234567890LL, true, true, false, true},
        {"point in time, low half negative", true, 0x00000001FFFFFFFELL, false, true, true, false},
    };
    testsupport::TempDir dir;
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CNMessageBase request = BuildRequest(c, 4021);
        std::string text;
        ASSERT_EQ(request.serialize(text, true), 0);
        testsupport::WriteFile(dir / "request.xml", text);
        const std::string xpath =
            "concat(/RemoveUpdatesJobReq/@jobId, '|', /RemoveUpdatesJobReq/@retractTillTime, '|',"
            " //UpdateOption/@optionSwitch, '|', //UpdateOption/@updateKind, '|',"
            " //InstallUpdatesJobType/@updatesJobKind, '|',"
            " //RemoveUpdatesJobOptions/@pointInTime, '|',"
            " //RemoveUpdatesJobOptions/@removeBinaryUpdates, '|',"
            " //RemoveUpdatesJobOptions/@removeDBUpdates, '|',"
            " count(/RemoveUpdatesJobReq/updateOption/UpdateOption/installUpdatesJobType/"
            "InstallUpdatesJobType), count(/RemoveUpdatesJobReq/updateOption/UpdateOption/"
            "removeUpdatesJobOptions/RemoveUpdatesJobOptions))";
        const auto lint =
            testsupport::RunCommand({"xmllint", "--xpath", xpath, (dir / "request.xml").string()});
        ASSERT_EQ(lint.exitCode, 0) << lint.output << text;
        const std::string low = c.pointInTime ? std::to_string(static_cast<std::int32_t>(
                                                    static_cast<std::uint32_t>(c.retractTillTime)))
                                              : "";
        const std::string expected = "4021|" + low + "|" + (c.firstSwitch ? "1" : "") + "|" +
                                     (c.secondSwitch ? "1" : "") + "|1|" +
                                     (c.pointInTime ? "1" : "0") + "|" + (c.binary ? "1" : "0") +
                                     "|" + (c.database ? "1" : "0") + "|11";
        EXPECT_EQ(lint.output.substr(0, lint.output.find_last_not_of('\n') + 1), expected) << text;

        CNMessageBase byPair(23, 107);
        ASSERT_EQ(byPair.unserialize(text), 0);
        EXPECT_TRUE(byPair == request);
        std::unique_ptr<CNMessageBase> byName(XMLDecoder::unSerialize(text, nullptr));
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(byName->getTagID(), 0x17F042D7u);
        EXPECT_TRUE(*byName == request);
        const RemoveUpdatesJobReq typed(*byName);
        const CNMessageBase* options =
            typed.GetObject(RemoveUpdatesJobReq::kUpdateOption)
                ->GetObject(TMMsg::UpdateOption::kRemoveUpdatesJobOptions);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->GetIntOr(TMMsg::RemoveUpdatesJobOptions::kRemoveDBUpdates, -1),
                  c.database ? 1 : 0);
    }
}

}  // namespace
