// Field access of CNMessageBase: set states, types, ranges, objects, lists and deep copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/msg/UpdateMessages.h"

using UpdatePatches::BinaryV11;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;
using UpdatePatches::SPVersion;

// Exercises the typed field accessors of the message classes, using update and job messages as
// samples. Setters return whether the value was accepted, and getters return whether a value of
// that type could be read, so the tests check the returned flag as well as the value. An unset
// field is distinct from one holding zero, an empty text, an empty list or no object, and only
// isSet or the getter's result tells them apart. Asking for a mutable list creates it, which marks
// the field as set.
TEST(MessageBase, UnsetDiffersFromZeroAndEmpty) {
    FilesForRel rel;
    std::int64_t value = -1;
    std::string text = "x";
    EXPECT_FALSE(rel.isSet(FilesForRel::kRelId));
    EXPECT_FALSE(rel.GetInt(FilesForRel::kRelId, value));
    EXPECT_EQ(rel.GetIntOr(FilesForRel::kRelId, 42), 42);
    ASSERT_TRUE(rel.SetInt(FilesForRel::kRelId, 0));
    EXPECT_TRUE(rel.isSet(FilesForRel::kRelId));
    EXPECT_TRUE(rel.GetInt(FilesForRel::kRelId, value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(rel.GetString(FilesForRel::kSPFolderName, text));
    ASSERT_TRUE(rel.SetString(FilesForRel::kSPFolderName, ""));
    EXPECT_TRUE(rel.GetString(FilesForRel::kSPFolderName, text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(rel.GetObjectList(FilesForRel::kFilesForOS), nullptr);
    ASSERT_NE(rel.MutableObjectList(FilesForRel::kFilesForOS), nullptr);
    ASSERT_NE(rel.GetObjectList(FilesForRel::kFilesForOS), nullptr);
    EXPECT_TRUE(rel.GetObjectList(FilesForRel::kFilesForOS)->empty());
    rel.unset(FilesForRel::kRelId);
    EXPECT_FALSE(rel.isSet(FilesForRel::kRelId));
    rel.clear();
    EXPECT_FALSE(rel.isSet(FilesForRel::kFilesForOS));
}

TEST(MessageBase, TypesAndRangesAreChecked) {
    struct Case {
        int position;
        std::int64_t value;
        bool accepted;
    };
    UpdatePatches::PatchInformation info;  // 2 Int32, 7 UInt64, 8 UInt32
    // The rows sit on both sides of each limit: position 8 takes 0xFFFFFFFF, the largest 32-bit
    // unsigned value, and refuses 0x100000000, one more. SetInt carries a signed 64-bit value, so
    // the upper half of position 7's range can be reached only through SetUInt64.
    const Case cases[] = {
        {2, std::numeric_limits<std::int32_t>::max(), true},
        {2, std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1, false},
        {2, std::numeric_limits<std::int32_t>::min(), true},
        {8, -1, false},
        {8, 0xFFFFFFFFLL, true},
        {8, 0x100000000LL, false},
        {7, -1, false},
        {7, std::numeric_limits<std::int64_t>::max(), true},
        {1, 5, false},   // a text field
        {99, 5, false},  // no such field
    };
    for (const Case& c : cases) {
        EXPECT_EQ(info.SetInt(c.position, c.value), c.accepted) << c.position << " " << c.value;
    }
    EXPECT_TRUE(info.SetUInt64(7, std::numeric_limits<std::uint64_t>::max()));
    std::uint64_t big = 0;
    std::int64_t signedValue = 0;
    EXPECT_TRUE(info.GetUInt64(7, big));
    EXPECT_EQ(big, std::numeric_limits<std::uint64_t>::max());
    // The field holds 2^64 - 1, and the signed getter fails rather than wrapping it to -1.
    EXPECT_FALSE(info.GetInt(7, signedValue));  // beyond the signed range
    EXPECT_FALSE(info.SetString(2, "text"));
    EXPECT_FALSE(info.SetPString(1, "x", 1));
}

TEST(MessageBase, ObjectsCanBeSetHeldOrNone) {
    FilesForRel rel;
    EXPECT_EQ(rel.GetObject(FilesForRel::kSPVersion), nullptr);
    EXPECT_FALSE(rel.isSet(FilesForRel::kSPVersion));
    // Marks the field as set while it holds no object, so a null from GetObject alone doesn't mean
    // the field is unset.
    ASSERT_TRUE(rel.ResetObject(FilesForRel::kSPVersion));
    EXPECT_TRUE(rel.isSet(FilesForRel::kSPVersion));
    EXPECT_EQ(rel.GetObject(FilesForRel::kSPVersion), nullptr);
    SPVersion sp;
    sp.SetInt(SPVersion::kSPNumber, 24);
    ASSERT_TRUE(rel.SetObject(FilesForRel::kSPVersion, sp));
    ASSERT_NE(rel.GetObject(FilesForRel::kSPVersion), nullptr);
    EXPECT_EQ(rel.GetObject(FilesForRel::kSPVersion)->GetIntOr(SPVersion::kSPNumber, 0), 24);
    // A message of another class is refused and leaves the field as it was.
    EXPECT_FALSE(rel.SetObject(FilesForRel::kSPVersion, BinaryV11()));
    EXPECT_EQ(rel.GetObject(FilesForRel::kSPVersion)->getTagID(), sp.getTagID());
    EXPECT_FALSE(rel.AppendObject(FilesForRel::kFilesForOS, sp));
    // Setting an object to a copy of its own contained object works.
    CNMessageBase* inner = rel.GetObject(FilesForRel::kSPVersion);
    // The source lives inside the field being replaced, so SetObject has to copy it before letting
    // go of the old object.
    EXPECT_TRUE(rel.SetObject(FilesForRel::kSPVersion, *inner));
}

TEST(MessageBase, CopiesAreDeep) {
    FilesForRel rel;
    FilesForOS os;
    os.SetInt(FilesForOS::kOsId, 3);
    BinaryV11 file;
    file.SetString(BinaryV11::kPath, "Windows/a.msi");
    os.AppendObject(FilesForOS::kMediaFiles, file);
    rel.AppendObject(FilesForRel::kFilesForOS, os);

    // The message is nested three deep, and the change to 5 is made inside the copy's list.
    // Sharing that list between the two would turn the 3 in rel into 5 as well.
    FilesForRel copy(rel);
    EXPECT_TRUE(copy == rel);
    (*copy.MutableObjectList(FilesForRel::kFilesForOS))[0].SetInt(FilesForOS::kOsId, 5);
    EXPECT_FALSE(copy == rel);
    EXPECT_EQ((*rel.GetObjectList(FilesForRel::kFilesForOS))[0].GetIntOr(FilesForOS::kOsId, 0), 3);

    FilesForRel assigned;
    assigned = rel;
    EXPECT_TRUE(assigned == rel);
    // A trip through the base class keeps the message class and all fields, so the typed message
    // can be rebuilt from it.
    CNMessageBase generic(rel);
    FilesForRel back(generic);
    EXPECT_TRUE(back == rel);
    // A constructor has no result to report a mismatch with, so it leaves the message empty, while
    // Assign returns false.
    FilesForRel wrong{SPVersion()};  // another class: stays empty
    EXPECT_FALSE(wrong.isSet(FilesForRel::kFilesForOS));
    EXPECT_FALSE(wrong.Assign(SPVersion()));

    std::vector<FilesForOS> list;
    // This overload fills a vector of typed messages, which SetObjectList accepts back unchanged.
    ASSERT_TRUE(rel.GetObjectList(FilesForRel::kFilesForOS, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].GetIntOr(FilesForOS::kOsId, 0), 3);
    FilesForRel other;
    ASSERT_TRUE(other.SetObjectList(FilesForRel::kFilesForOS, list));
    EXPECT_TRUE(other == rel);
}

TEST(MessageBase, IntegerAndTextLists) {
    FilesForOS os;
    std::vector<int> ids;
    EXPECT_FALSE(os.GetIntList(FilesForOS::kPackageIds, ids));
    const std::vector<int> values = {5, 7, -1};
    ASSERT_TRUE(os.SetIntList(FilesForOS::kPackageIds, std::span<const int>(values)));
    ASSERT_TRUE(os.GetIntList(FilesForOS::kPackageIds, ids));
    EXPECT_EQ(ids, values);
    EXPECT_TRUE(os.AppendInt(FilesForOS::kPackageIds, 9));
    EXPECT_FALSE(os.AppendInt(FilesForOS::kPackageIds, std::int64_t{1} << 40));  // 32-bit list
    UpdatePatches::CacheOpReq req;
    std::vector<std::string> texts;
    EXPECT_FALSE(req.GetStringList(UpdatePatches::CacheOpReq::kObsoleteSPFolders, texts));
    // Setting an empty list still sets the field: the getter failed just before this and succeeds
    // after it, with no texts.
    ASSERT_TRUE(req.SetStringList(UpdatePatches::CacheOpReq::kObsoleteSPFolders, {}));
    ASSERT_TRUE(req.GetStringList(UpdatePatches::CacheOpReq::kObsoleteSPFolders, texts));
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(req.AppendString(UpdatePatches::CacheOpReq::kObsoleteSPFolders, "SP1"));
    ASSERT_TRUE(req.GetStringList(UpdatePatches::CacheOpReq::kObsoleteSPFolders, texts));
    EXPECT_EQ(texts, std::vector<std::string>{"SP1"});
}

TEST(MessageBase, ProtectedTextKeepsItsEncryptionType) {
    TMMsg::ClientAuthentication auth;
    ASSERT_TRUE(auth.SetPString(TMMsg::ClientAuthentication::kPassword, "s3cret", 2));
    std::string value;
    int type = 0;
    ASSERT_TRUE(auth.GetPString(TMMsg::ClientAuthentication::kPassword, value, &type));
    EXPECT_EQ(value, "s3cret");
    EXPECT_EQ(type, 2);
    // The plain text getter refuses a protected field, so a caller has to ask for it through
    // GetPString.
    EXPECT_FALSE(auth.GetString(TMMsg::ClientAuthentication::kPassword, value));
    std::string logged = XMLEncoder::ForLog(auth);
    // The log form keeps the field's name but puts *** in place of its value.
    EXPECT_EQ(logged.find("s3cret"), std::string::npos);
    EXPECT_NE(logged.find("password=\"***\""), std::string::npos);
}
