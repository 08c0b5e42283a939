// The catalog of message classes: every tag and field hash a document gives is used exactly, the
// derived ones are pinned, and nothing collides.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "platform/msg/MessageCatalog.h"
#include "platform/msg/UpdateMessages.h"
#include "tests/platform/msg/PinnedCatalog.h"

using platform::msg::MessageCatalog;
using platform::msg::ResolvedClass;

namespace {

// Checks the message catalog against two tables of given values, a pinned copy of the whole
// catalog and a set of uniqueness rules. ClassNamed and HashAt are the lookups the table-driven
// tests share: a missing class comes back as one shared empty class after a failed expectation,
// and a missing position as 0xFFFFFFFF. In the tables -1 or 0 marks a value that isn't given, and
// its comparison is skipped. The last tests build a deliberately faulty catalog and construct
// messages by their number pair.
const ResolvedClass& ClassNamed(const std::string& name) {
    const ResolvedClass* rc = MessageCatalog::Instance().FindByQualifiedName(name);
    EXPECT_NE(rc, nullptr) << name;
    static ResolvedClass none;
    return rc != nullptr ? *rc : none;
}

// Returns the resolved hash, whether it was given or derived. 0xFFFFFFFF can stand for a missing
// position because NothingCollides holds hashes to at most 0xFFFFFF. When the position is missing,
// id is left as the caller set it.
std::uint32_t HashAt(const ResolvedClass& rc, int position, int* id = nullptr) {
    for (const auto& f : rc.fields) {
        if (f.def->position == position) {
            if (id != nullptr) {
                *id = f.def->id;
            }
            return f.hash;
        }
    }
    return 0xFFFFFFFFu;
}

// Values as the system's documents give them.
struct GivenClass {
    const char* name;
    int subsystem;
    int index;          // -1: not given
    std::uint32_t tag;  // 0: not given
};
// The top byte of a tag is the subsystem number: 0x1721699C starts with 0x17, which is 23, and
// 0x0D09508C with 0x0D, which is 13. A new row has to keep to this, as the test checks it.
const GivenClass kGivenClasses[] = {
    {"UpdatePatches::File", 23, 83, 0x1721699C},
    {"UpdatePatches::BinaryV11", 23, 25, 0x17F25135},
    {"UpdatePatches::FilesForOS", 23, 26, 0x1746AC56},
    {"UpdatePatches::FilesForRel", 23, 48, 0x178EEC47},
    {"UpdatePatches::AdditionalSyncFilesList", 23, 160, 0x172B5653},
    {"UpdatePatches::ApplianceFilesInfo", 23, 177, 0x171E08B8},
    {"UpdatePatches::SPVersion", 23, 152, 0x17BBB7BB},
    {"UpdatePatches::UpdatePack", 23, 180, 0x172C5EA2},
    {"UpdatePatches::FullVersion", 23, 181, 0},
    {"UpdatePatches::InstalledVerOs", 23, 206, 0},
    {"UpdatePatches::PatchInformation", 23, 65, 0x17CEC3E4},
    {"UpdatePatches::SetUpdateINI", 23, 69, 0x175DC839},
    {"UpdatePatches::PackageV11", 23, 14, 0x17914310},
    {"UpdatePatches::BSInfoV11", 23, 101, 0x17D33FF7},
    {"UpdatePatches::MediaOSInfo", 23, 170, 0x178350B2},
    {"UpdatePatches::MediaSet", 23, 168, 0x17297DFE},
    {"UpdatePatches::CacheUpdateInfo", 23, 166, 0x17B0CE19},
    {"UpdatePatches::CacheUpdateRequest", 23, 171, 0x175B8D44},
    {"UpdatePatches::RemClientInfo", 23, 74, 0x17F13B33},
    {"UpdatePatches::CacheOpReq", 23, 110, 0x17A9F8BB},
    {"UpdatePatches::CacheSyncRsp", 23, 58, 0x178C83F2},
    {"UpdatePatches::GenericResponse", 23, 60, 0x17BD7318},
    {"UpdatePatches::OSConfig", 23, -1, 0x17C67E46},
    {"UpdatePatches::AkamaiReleaseSides", 23, 212, 0x17F5AF2E},
    {"UpdatePatches::AkamaiDownloadResp", 23, -1, 0x1767FC36},
    {"UpdatePatches::AkamaiDownloadStatusResp", 23, 215, 0x173D92C8},
    {"UpdatePatches::QDApplianceOSInfoList", 23, 191, 0x17E4CA6A},
    {"UpdatePatches::QDApplianceOSInfo", 23, 188, 0},
    {"EVGui::PatchUAContentConfigs", 13, 398, 0x0D09508C},
    {"EVGui::PatchUAContentConfig", 13, 307, 0x0DEFC8C7},
    {"TMMsg::JobOption", 12, 262, 0x0CBCAE72},
    {"TMMsg::JobOptionSet", 12, 375, 0x0C5D2884},
    {"TMMsg::UpdateOption", 12, 374, 0x0CB586BE},
    {"TMMsg::CopyDownloadOption", 12, 348, 0x0C4604C3},
    {"TMMsg::ClientInstallOption", 12, 161, 0x0C157FC5},
    {"TMMsg::ClientAuthentication", 20, 0, 0x148F63A6},
    {"TMMsg::InstallUpdatesJobType", 12, 99, 0},
    {"TMMsg::RemoveUpdatesJobOptions", 12, 159, 0},
    {"UpdatePatches::RemoveUpdatesJobReq", 23, 107, 0x17F042D7},
    {"UpdatePatches::GenericJobReq", 23, 62, 0},
    {"UpdatePatches::GenericJobResp", 23, 2, 0},
    {"UpdatePatches::ClearXMLCache", 23, 81, 0},
    {"App::GetSilServerForSilClientReq", 30, 2107, 0},
    {"App::GetSilTypeForClientResp", 30, 2109, 0},
};

// Position and id are separate numbers and can drift apart: in EVGui::PatchUAContentConfig
// position 11 has id 17. Lookups here go by position, and the id is then compared.
struct GivenField {
    const char* cls;
    int position;
    int id;              // -1: not given
    std::uint32_t hash;  // 0: not given
};
// The same hash may appear in several classes, as 0x24EEAB does at position 1 of File and position
// 5 of BinaryV11. Hashes have to differ only within one class. Rows whose hash is 0 still check
// that the position exists and, when an id is given, that it matches.
const GivenField kGivenFields[] = {
    {"UpdatePatches::File", 1, 1, 0x24EEAB},
    {"UpdatePatches::File", 2, 5, 0x754843},
    {"UpdatePatches::BinaryV11", 1, 1, 0x754843},
    {"UpdatePatches::BinaryV11", 5, 14, 0x24EEAB},
    {"UpdatePatches::BinaryV11", 7, 19, 0x909700},
    {"UpdatePatches::FilesForOS", 1, 1, 0x252A1F},
    {"UpdatePatches::FilesForOS", 2, -1, 9925996},
    {"UpdatePatches::FilesForOS", 3, -1, 13166759},
    {"UpdatePatches::FilesForOS", 4, 4, 0x3A08E9},
    {"UpdatePatches::FilesForOS", 5, 5, 0x63D5D0},
    {"UpdatePatches::FilesForOS", 6, 6, 0xB741BC},
    {"UpdatePatches::FilesForOS", 7, 7, 0x0C8513},
    {"UpdatePatches::FilesForRel", 1, 1, 0xB30F74},
    {"UpdatePatches::FilesForRel", 2, 2, 0x1917D3},
    {"UpdatePatches::FilesForRel", 3, 3, 0x2C6CAB},
    {"UpdatePatches::FilesForRel", 4, 4, 0x847A56},
    {"UpdatePatches::AdditionalSyncFilesList", 1, 1, 0xB6C01E},
    {"UpdatePatches::ApplianceFilesInfo", 1, 1, 0x3A08E7},
    {"UpdatePatches::SPVersion", 1, 1, 0x6AC599},
    {"UpdatePatches::SPVersion", 2, 2, 0x6E7795},
    {"UpdatePatches::SPVersion", 3, 3, 0xF81276},
    {"UpdatePatches::SPVersion", 4, 4, 0x56CC79},
    {"UpdatePatches::SPVersion", 6, 6, 0xC96B62},
    {"UpdatePatches::SPVersion", 7, 7, 0},
    {"UpdatePatches::SPVersion", 8, 8, 0},
    {"UpdatePatches::UpdatePack", 1, 1, 0},
    {"UpdatePatches::UpdatePack", 2, 2, 0},
    {"UpdatePatches::UpdatePack", 3, 3, 0},
    {"UpdatePatches::UpdatePack", 4, 4, 0},
    {"UpdatePatches::UpdatePack", 5, 5, 0},
    {"UpdatePatches::PatchInformation", 1, 1, 0},
    {"UpdatePatches::PatchInformation", 2, 5, 0},
    {"UpdatePatches::PatchInformation", 3, 6, 0},
    {"UpdatePatches::PatchInformation", 4, 10, 0},
    {"UpdatePatches::PatchInformation", 5, 14, 0},
    {"UpdatePatches::PatchInformation", 6, 18, 0},
    {"UpdatePatches::PatchInformation", 7, 22, 0},
    {"UpdatePatches::PatchInformation", 8, 23, 0},
    {"UpdatePatches::PatchInformation", 9, 24, 0},
    {"UpdatePatches::SetUpdateINI", 1, 1, 0},
    {"UpdatePatches::BSInfoV11", 5, 11, 0},
    {"UpdatePatches::PackageV11", 1, 1, 0},
    {"UpdatePatches::MediaOSInfo", 1, 1, 0},
    {"UpdatePatches::MediaSet", 1, 1, 0},
    {"UpdatePatches::MediaSet", 2, 2, 0},
    {"UpdatePatches::MediaSet", 3, 3, 0},
    {"UpdatePatches::MediaSet", 4, 4, 0},
    {"UpdatePatches::MediaSet", 7, 7, 0},
    {"UpdatePatches::CacheUpdateInfo", 1, 1, 0},
    {"UpdatePatches::CacheUpdateInfo", 2, 2, 0},
    {"UpdatePatches::CacheUpdateRequest", 1, 1, 0},
    {"UpdatePatches::RemClientInfo", 1, 1, 0},
    {"UpdatePatches::RemClientInfo", 2, 5, 0xFEF6C7},
    {"UpdatePatches::RemClientInfo", 6, 12, 0},
    {"UpdatePatches::RemClientInfo", 9, 18, 0x5E68E7},
    {"UpdatePatches::CacheOpReq", 3, 3, 0xB7ECDF},
    {"UpdatePatches::CacheOpReq", 5, 8, 0x12F3CB},
    {"UpdatePatches::CacheOpReq", 7, 10, 0x2E80B7},
    {"UpdatePatches::CacheOpReq", 8, 11, 0xE798BC},
    {"UpdatePatches::CacheOpReq", 10, 13, 0xE89A0F},
    {"UpdatePatches::CacheOpReq", 11, 14, 0x214415},
    {"UpdatePatches::CacheOpReq", 14, 17, 0xD283D1},
    {"UpdatePatches::GenericResponse", 2, 2, 0x9CB015},
    {"UpdatePatches::GenericResponse", 3, 3, 0xB7ECDF},
    {"UpdatePatches::OSConfig", 1, 1, 0x252A1F},
    {"UpdatePatches::OSConfig", 5, 5, 0xDED849},
    {"UpdatePatches::AkamaiReleaseSides", 1, 1, 0x2C6CAB},
    {"UpdatePatches::AkamaiReleaseSides", 2, 2, 0x561004},
    {"UpdatePatches::AkamaiDownloadResp", 4, 4, 0x4958D6},
    {"UpdatePatches::AkamaiDownloadResp", 5, 5, 0x862A43},
    {"UpdatePatches::AkamaiDownloadResp", 6, 6, 0x42E362},
    {"UpdatePatches::AkamaiDownloadResp", 7, 7, 0xC258F2},
    {"UpdatePatches::QDApplianceOSInfoList", 1, 1, 0x78B87F},
    {"EVGui::PatchUAContentConfigs", 1, -1, 15771928},
    {"EVGui::PatchUAContentConfig", 1, 1, 12736754},
    {"EVGui::PatchUAContentConfig", 2, 2, 13200226},
    {"EVGui::PatchUAContentConfig", 3, 3, 2435615},
    {"EVGui::PatchUAContentConfig", 4, 4, 10118311},
    {"EVGui::PatchUAContentConfig", 5, 5, 5397704},
    {"EVGui::PatchUAContentConfig", 6, 6, 9957775},
    {"EVGui::PatchUAContentConfig", 11, 17, 336969},
    {"EVGui::PatchUAContentConfig", 12, 21, 1779600},
    {"TMMsg::JobOption", 3, -1, 4939791},
    {"TMMsg::JobOptionSet", 3, -1, 15348382},
    {"TMMsg::JobOptionSet", 12, -1, 6404069},
    {"TMMsg::UpdateOption", 12, -1, 5219555},
    {"TMMsg::CopyDownloadOption", 5, -1, 11364371},
    {"TMMsg::ClientInstallOption", 7, -1, 14299175},
    {"TMMsg::ClientAuthentication", 2, -1, 9026203},
    // The remove-updates job request and the job messages it carries.
    {"UpdatePatches::RemoveUpdatesJobReq", 1, 1, 0},
    {"UpdatePatches::RemoveUpdatesJobReq", 2, 2, 0},
    {"UpdatePatches::RemoveUpdatesJobReq", 3, 3, 0},
    {"TMMsg::UpdateOption", 1, 1, 0},
    {"TMMsg::UpdateOption", 3, 3, 0},
    {"TMMsg::UpdateOption", 7, 7, 0},
    {"TMMsg::UpdateOption", 20, 23, 0},
    {"TMMsg::InstallUpdatesJobType", 3, 3, 0},
    {"TMMsg::RemoveUpdatesJobOptions", 1, 1, 0},
    {"TMMsg::RemoveUpdatesJobOptions", 2, 2, 0},
    {"TMMsg::RemoveUpdatesJobOptions", 3, 3, 0},
};

}  // namespace

TEST(MessageCatalog, TablesAreSound) {
    // Problems holds the faults found in the tables, so a sound catalog has none. The calls below
    // report success in two ways: initialize returns 0 and RegisterSubsystem returns true.
    EXPECT_TRUE(MessageCatalog::Instance().Problems().empty());
    EXPECT_EQ(XMLSerializationSupport::initialize(), 0);
    EXPECT_EQ(XMLDecoder::initialize(), 0);
    EXPECT_TRUE(UpdatePatches::RegisterSubsystem());
    EXPECT_TRUE(TMMsg::RegisterSubsystem());
    EXPECT_TRUE(EVGui::RegisterSubsystem());
    EXPECT_TRUE(App::RegisterSubsystem());
}

TEST(MessageCatalog, GivenTagsAndIndicesAreUsedExactly) {
    for (const GivenClass& g : kGivenClasses) {
        const ResolvedClass& rc = ClassNamed(g.name);
        // Stops before def is used, since the shared empty class from ClassNamed has none.
        ASSERT_NE(rc.def, nullptr) << g.name;
        EXPECT_EQ(rc.def->subsystem, g.subsystem) << g.name;
        // Runs for classes without a given tag too, so a derived tag must also carry its
        // subsystem: those of subsystem 30 have to start with 0x1E.
        EXPECT_EQ(rc.tag >> 24, static_cast<std::uint32_t>(g.subsystem)) << g.name;
        // Index 0 is a real index, used by TMMsg::ClientAuthentication, so a missing one is marked
        // by -1 and not by 0.
        if (g.index >= 0) {
            EXPECT_EQ(rc.def->index, g.index) << g.name;
        }
        if (g.tag != 0) {
            EXPECT_EQ(rc.tag, g.tag) << g.name;
        }
    }
}

TEST(MessageCatalog, GivenFieldIdsAndHashesAreUsedExactly) {
    for (const GivenField& g : kGivenFields) {
        const ResolvedClass& rc = ClassNamed(g.cls);
        int id = 0;
        std::uint32_t hash = HashAt(rc, g.position, &id);
        // Has to come before the id comparison, because id keeps its initial 0 when the position
        // doesn't exist.
        ASSERT_NE(hash, 0xFFFFFFFFu) << g.cls << " position " << g.position;
        if (g.id >= 0) {
            EXPECT_EQ(id, g.id) << g.cls << " position " << g.position;
        }
        if (g.hash != 0) {
            EXPECT_EQ(hash, g.hash) << g.cls << " position " << g.position;
        }
    }
}

TEST(MessageCatalog, EqualFieldNamesGiveEqualHashes) {
    // The documents name these hashes for these field names across classes.
    EXPECT_EQ(HashAt(ClassNamed("UpdatePatches::RemClientInfo"), 3), 0x253646u);  // clientId
    // These positions have no row in kGivenFields, so the expected hashes come from fields of the
    // same name in other classes. For example, 0x252A1F below is also the given hash at position 1
    // of FilesForOS.
    EXPECT_EQ(HashAt(ClassNamed("UpdatePatches::RemClientInfo"), 7), 0xB304F6u);  // clientName
    EXPECT_EQ(HashAt(ClassNamed("UpdatePatches::RemClientInfo"), 5), 0x252A1Fu);  // osId
    EXPECT_EQ(HashAt(ClassNamed("UpdatePatches::CacheOpReq"), 2), 0x9CB015u);     // errorCode
    EXPECT_EQ(HashAt(ClassNamed("UpdatePatches::CacheSyncRsp"), 3), 0x9CB015u);
    // Neither side is written as a number here, but kGivenFields fixes SPVersion position 4 at
    // 0x56CC79, so UpdatePack position 2 must resolve to that value as well.
    EXPECT_EQ(HashAt(ClassNamed("UpdatePatches::UpdatePack"), 2),
              HashAt(ClassNamed("UpdatePatches::SPVersion"), 4));  // transactionId
}

TEST(MessageCatalog, NothingCollides) {
    const auto& classes = MessageCatalog::Instance().Classes();
    // Tags and pairs of subsystem and index must be unique over the whole catalog, so both sets
    // live outside the loop. A message can be constructed from such a pair, so a repeated pair
    // would be ambiguous.
    std::set<std::uint32_t> tags;
    std::set<std::pair<int, int>> pairs;
    std::set<std::uint32_t> given;
    for (const GivenField& g : kGivenFields) {
        if (g.hash != 0) {
            given.insert(g.hash);
        }
    }
    for (const ResolvedClass& rc : classes) {
        // The second part of insert's result is false when the value was already there, which is
        // how a duplicate shows up.
        EXPECT_TRUE(tags.insert(rc.tag).second) << rc.qualifiedName;
        EXPECT_TRUE(pairs.insert({rc.def->subsystem, rc.def->index}).second) << rc.qualifiedName;
        EXPECT_EQ(rc.tag >> 24, static_cast<std::uint32_t>(rc.def->subsystem));
        // Starts empty for each class, because two classes may share a hash while two fields of
        // one class may not.
        std::set<std::uint32_t> hashes;
        for (const auto& f : rc.fields) {
            EXPECT_TRUE(hashes.insert(f.hash).second) << rc.qualifiedName << " " << f.def->name;
            // Zero is ruled out because a field definition uses it to say that no hash was given,
            // and the upper limit keeps hashes to 24 bits.
            EXPECT_NE(f.hash, 0u);
            EXPECT_LE(f.hash, 0xFFFFFFu);
            // A zero in the definition means the hash in f was derived. Only derived hashes that
            // match a value in kGivenFields need the name check below.
            if (f.def->hash == 0 && given.count(f.hash) != 0) {
                // A derived hash may equal a given one only through an equal field name.
                bool sameName = false;
                // Looks through all classes for a field that defines this hash explicitly and has
                // the same name. One match is enough, and the |= keeps it once found.
                for (const ResolvedClass& other : classes) {
                    for (const auto& of : other.fields) {
                        sameName |=
                            of.def->hash == f.hash && std::string(of.def->name) == f.def->name;
                    }
                }
                EXPECT_TRUE(sameName) << rc.qualifiedName << " " << f.def->name;
            }
        }
    }
}

TEST(MessageCatalog, DerivedValuesArePinned) {
    const auto& catalog = MessageCatalog::Instance();
    // With this variable set, the catalog is printed in the same order of values that the loop
    // below compares: name, subsystem, index and tag, then position, id and hash for each field.
    // Printing comes before the checks, so the rows appear even when an assertion stops the test.
    if (std::getenv("UPD_DUMP_CATALOG") != nullptr) {
        for (const ResolvedClass& rc : catalog.Classes()) {
            std::printf("    {\"%s\", %d, %d, 0x%08X, {", rc.qualifiedName.c_str(),
                        rc.def->subsystem, rc.def->index, rc.tag);
            for (const auto& f : rc.fields) {
                std::printf("{%d, %d, 0x%06X}, ", f.def->position, f.def->id, f.hash);
            }
            std::printf("}},\n");
        }
    }
    size_t checked = 0;
    for (const msgtest::PinnedClass& pinned : msgtest::kPinnedCatalog) {
        const ResolvedClass* rc = catalog.FindByQualifiedName(pinned.name);
        ASSERT_NE(rc, nullptr) << pinned.name;
        EXPECT_EQ(rc->def->subsystem, pinned.subsystem) << pinned.name;
        EXPECT_EQ(rc->def->index, pinned.index) << pinned.name;
        EXPECT_EQ(rc->tag, pinned.tag) << pinned.name;
        // The sizes must agree before the loop indexes both lists together. Fields are compared by
        // their place in the list, so reordering them fails the test even if the values stay the
        // same.
        ASSERT_EQ(rc->fields.size(), pinned.fields.size()) << pinned.name;
        for (size_t i = 0; i < pinned.fields.size(); ++i) {
            EXPECT_EQ(rc->fields[i].def->position, pinned.fields[i].position) << pinned.name;
            EXPECT_EQ(rc->fields[i].def->id, pinned.fields[i].id) << pinned.name;
            EXPECT_EQ(rc->fields[i].hash, pinned.fields[i].hash) << pinned.name;
        }
        ++checked;
    }
    // The loop proves that each pinned class is in the catalog, and this count covers the other
    // direction: a class added to the catalog without a pinned row makes the numbers differ.
    EXPECT_EQ(checked, catalog.Classes().size()) << "every class is pinned";
}

TEST(MessageCatalog, FaultyTablesAreReported) {
    using namespace platform::msg;
    // The first two rows clash in position, hash and name, and the third has a dot in its name and
    // refers to a class that no table defines. The arrays are static because the spans and
    // pointers built from them don't own what they refer to.
    static constexpr FieldDef kFields[] = {
        {1, 1, 0x123456, "a", FieldType::Int32},
        {1, 2, 0x123456, "a", FieldType::Text},
        {2, 3, 0, "bad.name", FieldType::Object, "Nowhere::Missing"},
    };
    static constexpr ClassDef kOne{"T", "One", 23, 1, 0x17000001, kFields};
    // Repeats the pair 23 and 1 of kOne, and its tag starts with 0x18, which is 24 and not its own
    // subsystem 23. The tag of kOne starts with 0x17 and does fit.
    static constexpr ClassDef kTwo{"T", "Two", 23, 1, 0x18000001, {}};
    static constexpr const ClassDef* kFamily[] = {&kOne, &kTwo};
    const std::span<const ClassDef* const> families[] = {kFamily};
    // A separate catalog built from the faulty family, so the shared one behind Instance stays as
    // it is for the other tests. Construction finishes despite the faults, which are then read
    // from Problems.
    MessageCatalog catalog(families, {});
    // repeated position, repeated hash, repeated name, bad name, unknown class, duplicate pair,
    // tag of another subsystem
    EXPECT_GE(catalog.Problems().size(), 6u);
}

TEST(MessageCatalog, ConstructionByPairAndTagName) {
    // The pair 23 and 48 is the FilesForRel row of kGivenClasses, so the generic message must get
    // the same tag as the typed one below.
    CNMessageBase byPair(23, 48);
    EXPECT_TRUE(byPair.IsValid());
    EXPECT_EQ(byPair.getTagID(), 0x178EEC47u);
    EXPECT_EQ(byPair.getTagName(), "Tag_FilesForRel");
    EXPECT_STREQ(byPair.getClassName(), "UpdatePatches::FilesForRel");
    UpdatePatches::FilesForRel typed;
    EXPECT_EQ(typed.getTagID(), byPair.getTagID());
    // A field can be found by hash, name or id, and each lookup answers with its position. Here id
    // 17 leads to position 11, as in kGivenFields.
    EXPECT_EQ(typed.PositionOfHash(0x1917D3), 2);
    EXPECT_EQ(typed.PositionOfName("spFolderName"), 4);
    EXPECT_EQ(EVGui::PatchUAContentConfig().PositionOfId(17), 11);
    // An unknown pair still gives an object. It reports itself as invalid, has a placeholder tag
    // name and refuses to set fields, so a caller should check IsValid after constructing from
    // numbers.
    CNMessageBase unknown(23, 99999);
    EXPECT_FALSE(unknown.IsValid());
    EXPECT_EQ(unknown.getTagName(), "Tag_Unknown");
    EXPECT_FALSE(unknown.SetInt(1, 1));
}
