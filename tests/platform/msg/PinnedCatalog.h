/*
 * Holds the expected identity of the message classes as literals, so a check against the live
 * catalog compares two independent sources; values computed by the library's own code would let a
 * wrong derivation agree with itself. Each PinnedClass row ties a class name to its (subsystem,
 * index) pair and its 32-bit tag, and owns the PinnedField entries that tie a field's position to
 * its id and hash. Rows are filled by positional braces, so the order of the struct members is
 * part of what the data means. The table is one inline object, shared by the units that include
 * the header.
 */
#pragma once
// Every class of the catalog with its resolved tag and field hashes, given or derived. A change
// here is a change of the wire and file format: regenerate only on purpose
// (UPD_DUMP_CATALOG=1 msg_test --gtest_filter=MessageCatalog.DerivedValuesArePinned).
#include <cstdint>
#include <vector>

namespace msgtest {

// One field, written {position, id, hash}. This has to stay an aggregate with its members in this
// order: position and id are both int, so swapping their declarations would still compile and
// silently exchange the two columns. In TMMsg::UpdateOption the entry {20, 23, 0x532FE8} means
// position 20 and id 23, which agrees with RemoveUpdatesJobReqTest.cpp, where PositionOfId(23) is
// expected to return 20.
struct PinnedField {
    // The number that setters such as SetInt and SetObject take, and the result of PositionOfId.
    // Entries stand in ascending order of position, but they may start above 1 and leave gaps:
    // UpdatePatches::PackageInfo begins at 7, and UpdatePatches::BinaryV11 uses 1, 3, 5 and 7. A
    // position is therefore no index into the fields vector; in BinaryV11 position 5 is fields[2].
    int position;
    // Numbered separately from position, though the two often agree. Code that knows only the id
    // translates it first, as in request.PositionOfId(2). In UpdatePatches::File the second field
    // has position 2 and id 5. Ids need not rise with position either: UpdatePatches::BSInfoV11
    // has id 11 at position 5 and id 9 at position 9, so a search by id must look through the
    // whole list and not stop at the first larger id.
    int id;
    // Fits in 24 bits and is written with six hex digits, leading zeros kept, as in 0x005C39. The
    // same value recurs under other classes, positions and ids: 0x24EEAB is position 1, id 1 in
    // UpdatePatches::File and position 5, id 14 in UpdatePatches::BinaryV11. It is no key across
    // the catalog, so a lookup by hash has to stay within one class.
    std::uint32_t hash;
};
// One row of the table, matched to its members by order alone. Because subsystem and index are
// both int, a row with the two exchanged compiles and shows up only as a mismatch. The pair 23,
// 107 is UpdatePatches::RemoveUpdatesJobReq, the same two numbers that build the message in
// CNMessageBase request(23, 107). A new member belongs after fields; placed earlier, it would
// shift the values of the existing rows.
struct PinnedClass {
    // The C++ name with its namespace, in the form getClassName returns. The tag name and the XML
    // element use only the part after the colons, as in Tag_RemoveUpdatesJobReq and
    // /RemoveUpdatesJobReq. The pointer refers to a string literal, so nothing has to free it and
    // it stays valid for the whole run, but it must be compared by content, since == on two such
    // pointers compares addresses.
    const char* name;
    // Also the top byte of the tag: 23 is 0x17, so the tags of that subsystem start with 0x17, and
    // 12 gives 0x0C. It cannot be worked out from the namespace in name, because
    // TMMsg::ClientAuthentication is in subsystem 20 while the other TMMsg rows are in 12. The
    // value has to fit in eight bits to leave the low 24 bits of the tag free.
    int subsystem;
    // Identifies a class only together with subsystem: 900 is UpdatePatches::InstalledVersions in
    // 23, App::IsForceClientSideDownloadSetReq in 30 and CNSession::qdsRemoteExecRequest in 9, so
    // a map keyed by index alone would merge them. Zero is a real index, used by
    // TMMsg::ClientAuthentication, and cannot mark a missing value. The rows are not sorted by
    // index, which rules out a binary search.
    int index;
    // Below the top byte, the low 24 bits follow no single pattern. In CNSession::Disconnect they
    // are the index itself, 258 = 0x102, giving 0x09000102, whereas
    // UpdatePatches::RemoveUpdatesJobReq with index 107 has 0xF042D7 there. Code that needs the
    // pinned tag must read it from the row and not compose it from the pair. Shifting it right by
    // 24 gives the subsystem back: 0x17F042D7 >> 24 is 23.
    std::uint32_t tag;
    // An empty list is a pinned result in its own right, not a gap: UpdatePatches::GenericJobReq
    // has {}, and RemoveUpdatesJobReqTest.cpp expects FieldAt(1) to be null for it. A comparison
    // has to include the number of entries, since a loop over the pinned ones alone would still
    // pass for a class that had gained a field.
    std::vector<PinnedField> fields;
};

// clang-format off
inline const std::vector<PinnedClass> kPinnedCatalog = {
    {"UpdatePatches::File", 23, 83, 0x1721699C, {{1, 1, 0x24EEAB}, {2, 5, 0x754843}}},
    {"UpdatePatches::BinaryV11", 23, 25, 0x17F25135, {{1, 1, 0x754843}, {3, 3, 0x342B49}, {5, 14, 0x24EEAB}, {7, 19, 0x909700}}},
    {"UpdatePatches::FilesForOS", 23, 26, 0x1746AC56, {{1, 1, 0x252A1F}, {2, 2, 0x97756C}, {3, 3, 0xC8E8A7}, {4, 4, 0x3A08E9}, {5, 5, 0x63D5D0}, {6, 6, 0xB741BC}, {7, 7, 0x0C8513}}},
    {"UpdatePatches::FilesForRel", 23, 48, 0x178EEC47, {{1, 1, 0xB30F74}, {2, 2, 0x1917D3}, {3, 3, 0x2C6CAB}, {4, 4, 0x847A56}, {5, 5, 0x0E3CA4}}},
    {"UpdatePatches::AdditionalSyncFilesList", 23, 160, 0x172B5653, {{1, 1, 0xB6C01E}}},
    {"UpdatePatches::ApplianceFilesInfo", 23, 177, 0x171E08B8, {{1, 1, 0x3A08E7}}},
    {"UpdatePatches::SPVersion", 23, 152, 0x17BBB7BB, {{1, 1, 0x6AC599}, {2, 2, 0x6E7795}, {3, 3, 0xF81276}, {4, 4, 0x56CC79}, {5, 5, 0x36AE6E}, {6, 6, 0xC96B62}, {7, 7, 0x9BF260}, {8, 8, 0x56BD9F}}},
    {"UpdatePatches::UpdatePack", 23, 180, 0x172C5EA2, {{1, 1, 0x081FFD}, {2, 2, 0x56CC79}, {3, 3, 0x22BDFD}, {4, 4, 0xF5B82A}, {5, 5, 0x24EEAB}}},
    {"UpdatePatches::FullVersion", 23, 181, 0x17FBFFAC, {{1, 1, 0x8EFA7D}, {2, 2, 0x62F66C}}},
    {"UpdatePatches::OSInfo", 23, 901, 0x178A68DF, {{1, 1, 0x252A1F}}},
    {"UpdatePatches::InstalledVersions", 23, 900, 0x17B09C4C, {{1, 1, 0xC6A600}, {2, 2, 0x6C0B71}}},
    {"UpdatePatches::InstalledVerOs", 23, 206, 0x176C3FD2, {{1, 1, 0x6DE755}}},
    {"UpdatePatches::PatchInformation", 23, 65, 0x17CEC3E4, {{1, 1, 0x30111B}, {2, 5, 0xBAA122}, {3, 6, 0xABD346}, {4, 10, 0x5C656B}, {5, 14, 0x947E9B}, {6, 18, 0x4ED5F6}, {7, 22, 0x57ACE3}, {8, 23, 0x8B673D}, {9, 24, 0x22EB8E}}},
    {"UpdatePatches::SetUpdateINI", 23, 69, 0x175DC839, {{1, 1, 0x7BB712}}},
    {"UpdatePatches::PackageV11", 23, 14, 0x17914310, {{1, 1, 0x7BECB5}, {2, 2, 0xE08517}}},
    {"UpdatePatches::BSInfoV11", 23, 101, 0x17D33FF7, {{1, 1, 0x24EEAB}, {5, 11, 0x258730}, {9, 9, 0xE994F8}}},
    {"UpdatePatches::MediaOSInfo", 23, 170, 0x178350B2, {{1, 1, 0x252A1F}}},
    {"UpdatePatches::MediaSet", 23, 168, 0x17297DFE, {{1, 1, 0x2C6CAB}, {2, 2, 0x342B49}, {3, 3, 0xC34533}, {4, 4, 0x258730}, {7, 7, 0xB2D7CC}}},
    {"UpdatePatches::CacheUpdateInfo", 23, 166, 0x17B0CE19, {{1, 1, 0x3E8155}, {2, 2, 0xFBD246}}},
    {"UpdatePatches::CacheUpdateRequest", 23, 171, 0x175B8D44, {{1, 1, 0x34966B}}},
    {"UpdatePatches::RemClientInfo", 23, 74, 0x17F13B33, {{1, 1, 0x8AAB9B}, {2, 5, 0xFEF6C7}, {3, 7, 0x253646}, {4, 9, 0x224D42}, {5, 10, 0x252A1F}, {6, 12, 0xE23BF4}, {7, 14, 0xB304F6}, {8, 16, 0x71AED1}, {9, 18, 0x5E68E7}}},
    {"UpdatePatches::RemoteCacheInfo", 23, 902, 0x170A305E, {{1, 1, 0xE106AD}, {2, 2, 0x0350C5}, {3, 3, 0xDA76FA}, {4, 4, 0xD9E45E}, {7, 7, 0xD36AE0}, {8, 8, 0x010A8E}, {11, 11, 0x946E22}, {12, 12, 0xE95151}, {13, 13, 0xE12CAA}, {14, 14, 0x8FBF43}}},
    {"UpdatePatches::CacheOpReq", 23, 110, 0x17A9F8BB, {{1, 1, 0xDF1602}, {2, 2, 0x9CB015}, {3, 3, 0xB7ECDF}, {4, 4, 0xB03B2E}, {5, 8, 0x12F3CB}, {6, 9, 0x40AFD5}, {7, 10, 0x2E80B7}, {8, 11, 0xE798BC}, {10, 13, 0xE89A0F}, {11, 14, 0x214415}, {12, 15, 0x3A08E7}, {13, 16, 0x5C5EBA}, {14, 17, 0xD283D1}, {15, 18, 0x5A79AA}, {16, 19, 0xE38CD8}, {17, 20, 0x1E81C0}, {19, 22, 0x7C6863}}},
    {"UpdatePatches::CacheSyncRsp", 23, 58, 0x178C83F2, {{1, 1, 0xDF1602}, {2, 2, 0xB03B2E}, {3, 3, 0x9CB015}, {4, 4, 0xB7ECDF}, {8, 8, 0xFD9750}, {9, 9, 0xA03A8B}, {11, 11, 0x9A49D1}, {12, 12, 0x1E81C0}}},
    {"UpdatePatches::GenericResponse", 23, 60, 0x17BD7318, {{2, 2, 0x9CB015}, {3, 3, 0xB7ECDF}}},
    {"UpdatePatches::OSConfig", 23, 904, 0x17C67E46, {{1, 1, 0x252A1F}, {5, 5, 0xDED849}}},
    {"UpdatePatches::AkamaiReleaseSides", 23, 212, 0x17F5AF2E, {{1, 1, 0x2C6CAB}, {2, 2, 0x561004}}},
    {"UpdatePatches::AkamaiDownloadResp", 23, 903, 0x1767FC36, {{1, 1, 0x5B3A84}, {2, 2, 0x7BADAF}, {3, 3, 0xE5B269}, {4, 4, 0x4958D6}, {5, 5, 0x862A43}, {6, 6, 0x42E362}, {7, 7, 0xC258F2}}},
    {"UpdatePatches::AkamaiDownloadStatusResp", 23, 215, 0x173D92C8, {{1, 1, 0x043CB7}}},
    {"UpdatePatches::AkamaiDownloadParams", 23, 906, 0x17E66DCD, {{1, 1, 0xBC3F66}, {2, 2, 0xE20F98}, {3, 3, 0x2E80B7}, {4, 4, 0xACB9F2}, {5, 5, 0x879E20}, {6, 6, 0x2C67A3}}},
    {"UpdatePatches::AkamaiDownloadReq", 23, 905, 0x1733097F, {{1, 1, 0xDF1602}, {2, 2, 0x3E8155}, {3, 3, 0x9AFA53}, {4, 4, 0x12F3CB}, {5, 5, 0x1E81C0}}},
    {"UpdatePatches::QDApplianceOSInfo", 23, 188, 0x17A425FB, {{1, 1, 0x24EEAB}, {2, 2, 0x27F11C}}},
    {"UpdatePatches::QDApplianceOSInfoList", 23, 191, 0x17E4CA6A, {{1, 1, 0x78B87F}}},
    {"UpdatePatches::CacheHierarchyEntry", 23, 908, 0x17AC2B09, {{1, 1, 0x13E29A}, {2, 2, 0xE00831}, {3, 3, 0xDCC7C0}, {4, 4, 0x4A48DF}}},
    {"UpdatePatches::CacheHierarchy", 23, 907, 0x17E80702, {{1, 1, 0x24EEAB}, {2, 2, 0x48001D}, {3, 3, 0xE740AE}}},
    {"UpdatePatches::PkgInfo", 23, 909, 0x173E1FF1, {{1, 1, 0x7BECB5}, {2, 2, 0x24EEAB}, {3, 3, 0xB52A8E}}},
    {"UpdatePatches::PkgInfoList", 23, 910, 0x1790B2DD, {{1, 1, 0x610A5E}}},
    {"UpdatePatches::ThirdPartyPkgID", 23, 911, 0x1786A24F, {{1, 1, 0x7BECB5}}},
    {"UpdatePatches::PkgDetails", 23, 912, 0x17D4CE21, {{4, 4, 0x6D7542}, {6, 6, 0xE994F8}, {7, 7, 0x7BECB5}, {12, 12, 0x3D9D05}, {13, 13, 0xF19A0D}}},
    {"UpdatePatches::PkgDetailsList", 23, 59, 0x17501CE4, {{1, 1, 0xDB496D}}},
    {"UpdatePatches::ProcInfo", 23, 913, 0x177D8A56, {{1, 1, 0x24EEAB}, {4, 10, 0x8C2366}, {9, 9, 0xE994F8}}},
    {"UpdatePatches::ProcInfoList", 23, 104, 0x1750770B, {{1, 1, 0xBFAAA4}}},
    {"UpdatePatches::ThirdPartyPkg", 23, 914, 0x17899CF8, {{1, 1, 0x7BECB5}, {2, 2, 0x3D9D05}}},
    {"UpdatePatches::ThirdPartyPkgList", 23, 915, 0x172B88ED, {{1, 1, 0x1D324A}}},
    {"UpdatePatches::StringVal", 23, 916, 0x1750D9DB, {{1, 1, 0x5ED388}, {2, 2, 0x754843}}},
    {"UpdatePatches::RootFiles", 23, 917, 0x17593A78, {{1, 1, 0xE740AE}, {2, 2, 0xC8F372}}},
    {"UpdatePatches::PackageDetails", 23, 46, 0x1742DE96, {{1, 1, 0x41656C}, {2, 5, 0xCDE580}, {4, 7, 0x258730}, {5, 8, 0x32FF7B}, {6, 9, 0xC64CE1}}},
    {"UpdatePatches::BinaryInfo", 23, 47, 0x17BED123, {{1, 1, 0x005C39}}},
    {"EVGui::PatchUAContentConfig", 13, 307, 0x0DEFC8C7, {{1, 1, 0xC258F2}, {2, 2, 0xC96B62}, {3, 3, 0x252A1F}, {4, 4, 0x9A64A7}, {5, 5, 0x525CC8}, {6, 6, 0x97F18F}, {11, 17, 0x052449}, {12, 21, 0x1B2790}}},
    {"EVGui::PatchUAContentConfigs", 13, 398, 0x0D09508C, {{1, 1, 0xF0A918}}},
    {"TMMsg::ClientAuthentication", 20, 0, 0x148F63A6, {{1, 1, 0xCF7E7E}, {2, 2, 0x89BA9B}, {3, 3, 0x939716}}},
    {"TMMsg::ClientInstallOption", 12, 161, 0x0C157FC5, {{1, 1, 0x446C37}, {7, 7, 0xDA3027}}},
    {"TMMsg::CopyDownloadOption", 12, 348, 0x0C4604C3, {{1, 1, 0x1DD32A}, {5, 5, 0xAD6813}}},
    {"TMMsg::UpdateOption", 12, 374, 0x0CB586BE, {{1, 1, 0xE75B76}, {3, 3, 0xDA59FB}, {7, 7, 0x376B94}, {12, 12, 0x4FA4E3}, {20, 23, 0x532FE8}}},
    {"TMMsg::JobOptionSet", 12, 375, 0x0C5D2884, {{3, 3, 0xEA329E}, {12, 12, 0x61B7E5}}},
    {"TMMsg::JobOption", 12, 262, 0x0CBCAE72, {{1, 1, 0x19D405}, {2, 2, 0xE9278E}, {3, 3, 0x4B600F}}},
    {"TMMsg::InstallUpdatesJobType", 12, 99, 0x0C29EFAA, {{3, 3, 0x39B090}}},
    {"TMMsg::RemoveUpdatesJobOptions", 12, 159, 0x0C7ACCC7, {{1, 1, 0x8BE46F}, {2, 2, 0x587371}, {3, 3, 0xD14F10}}},
    {"App::IsForceClientSideDownloadSetReq", 30, 900, 0x1E223428, {{1, 1, 0x253646}, {2, 2, 0x13EB2E}}},
    {"App::IsForceClientSideDownloadSetResp", 30, 901, 0x1EDE23F2, {{1, 1, 0xFD6AF5}}},
    {"App::GetSilServerForSilClientReq", 30, 2107, 0x1E7D86D1, {{1, 1, 0x253646}, {2, 2, 0x13EB2E}}},
    {"App::GetSilTypeForClientResp", 30, 2109, 0x1E0AC114, {{1, 1, 0x068BF9}}},
    {"CNSession::Disconnect", 9, 258, 0x09000102, {}},
    {"CNSession::DisconnectReply", 9, 514, 0x09000202, {}},
    {"CNSession::Abort", 9, 259, 0x09000103, {{1, 1, 0x86E8DC}}},
    {"CNSession::AbortReply", 9, 515, 0x09000203, {{1, 1, 0x86E8DC}}},
    {"CNSession::qdsRemoteExecRequest", 9, 900, 0x094B844F, {{1, 1, 0x594A21}, {2, 2, 0x51C8B6}, {9, 9, 0xD91B50}}},
    {"CNSession::qdsRemoteExecReply", 9, 901, 0x098F89D8, {{2, 2, 0x26048F}, {3, 3, 0x0B87D8}, {4, 4, 0x64D181}}},
    {"UpdatePatches::Binary", 23, 930, 0x179AF821, {{2, 5, 0x754843}, {3, 9, 0x909700}, {4, 13, 0x13E29A}}},
    {"UpdatePatches::Package", 23, 931, 0x171DCC26, {{1, 1, 0x386AD7}, {2, 2, 0xE08517}}},
    {"UpdatePatches::BinarySet", 23, 932, 0x17F24C81, {{1, 1, 0x386AD7}, {2, 2, 0x24EEAB}, {3, 6, 0x258730}}},
    {"UpdatePatches::UpdateConfigFiles", 23, 7, 0x17306BA2, {{1, 1, 0xE740AE}}},
    {"UpdatePatches::SingleUpdate", 23, 82, 0x17B6A751, {{1, 1, 0x24EEAB}, {2, 5, 0x49D2B7}, {3, 6, 0x8C2366}}},
    {"UpdatePatches::UpdatePackConfigFiles", 23, 183, 0x17591830, {{1, 1, 0xE740AE}}},
    {"UpdatePatches::CumulativeUpdatePack", 23, 182, 0x17ABC837, {{1, 1, 0x24EEAB}, {2, 5, 0x49D2B7}, {3, 6, 0x860712}}},
    {"UpdatePatches::ServicePackConfigFiles", 23, 933, 0x17DAFB4B, {{1, 1, 0xE740AE}}},
    {"UpdatePatches::ServicePack", 23, 28, 0x17A08466, {{2, 2, 0x49D2B7}, {3, 3, 0x860712}}},
    {"UpdatePatches::InstallFiles", 23, 43, 0x171F7B18, {{1, 1, 0xE740AE}}},
    {"UpdatePatches::PackageDesc", 23, 39, 0x17165EFF, {{1, 1, 0x24EEAB}, {2, 2, 0x7BECB5}}},
    {"UpdatePatches::PackageInfo", 23, 50, 0x179221F4, {{7, 10, 0x24EEAB}, {8, 14, 0x30B896}}},
    {"UpdatePatches::PackagesForOS", 23, 108, 0x170D7F60, {{1, 1, 0x258730}, {2, 2, 0xAB012D}}},
    {"UpdatePatches::PackagesAtCache", 23, 15, 0x17266142, {{1, 1, 0x8387AC}}},
    {"UpdatePatches::SWAgentCacheOpResp", 23, 111, 0x17393DB2, {{1, 1, 0x86E8DC}, {2, 2, 0xB7ECDF}}},
    {"UpdatePatches::RemoveUpdatesJobStatus", 23, 56, 0x17913478, {{1, 1, 0xC8D345}, {2, 2, 0xB7ECDF}}},
    {"UpdatePatches::RCTransferInfoReq", 23, 204, 0x17C58C34, {{1, 1, 0xDF1602}, {2, 2, 0x7570E1}}},
    {"UpdatePatches::OSInfoResp", 23, 105, 0x174E77A2, {{1, 1, 0x355CD8}}},
    {"UpdatePatches::BaseLineReq", 23, 940, 0x172237D9, {{1, 1, 0x253646}, {2, 2, 0xB304F6}}},
    {"UpdatePatches::UpgradeCheckReq", 23, 941, 0x1782B892, {{1, 1, 0x253646}, {2, 2, 0xB304F6}}},
    {"UpdatePatches::UAInfoReq", 23, 942, 0x17124CE4, {{1, 1, 0x253646}, {2, 2, 0xB304F6}}},
    {"UpdatePatches::ReleasesSupportedReq", 23, 943, 0x17DAD49C, {}},
    {"UpdatePatches::HVPatchInfoReq", 23, 944, 0x1717C038, {}},
    {"UpdatePatches::ClientVerifyReq", 23, 945, 0x17BAB1BA, {{1, 1, 0xB304F6}}},
    {"UpdatePatches::RestartServicesStatus", 23, 946, 0x17914B6D, {{1, 1, 0x9CB015}, {2, 2, 0x36C059}, {3, 6, 0xE10A43}, {4, 7, 0xA12D3E}}},
    {"UpdatePatches::ClientJobStatus", 23, 947, 0x17D3B2FE, {{1, 1, 0x4B7897}, {2, 2, 0x09A9B8}, {3, 3, 0x253646}, {4, 4, 0xB304F6}, {5, 8, 0x0675D6}, {6, 12, 0xC470F2}, {7, 13, 0x768B15}, {8, 14, 0xA13540}, {9, 15, 0x5C7807}, {10, 16, 0xA41E4B}}},
    {"UpdatePatches::BaseLineResp", 23, 75, 0x1724C3F5, {{1, 1, 0x86E8DC}, {2, 2, 0x9CB015}, {3, 3, 0x36C059}}},
    {"UpdatePatches::UpgradeCheckResp", 23, 94, 0x17D45A5C, {{1, 1, 0xE448F1}, {2, 2, 0x9CB015}, {3, 3, 0x36C059}}},
    {"UpdatePatches::ReleaseInfo", 23, 17, 0x171C4D35, {{1, 1, 0xB4BB32}, {2, 5, 0x574B82}}},
    {"UpdatePatches::ReleasesSupportedResp", 23, 115, 0x177FBF92, {{1, 1, 0xF610A2}}},
    {"UpdatePatches::UAInfoResp", 23, 95, 0x1737504A, {{1, 1, 0x36A4C7}, {2, 2, 0x7E5CF2}, {3, 3, 0xD3D2E5}, {4, 7, 0x9CB015}, {5, 8, 0x36C059}}},
    {"UpdatePatches::HVPatchInfoResp", 23, 73, 0x17E04776, {{1, 1, 0x7987DC}, {2, 2, 0xC4E260}, {3, 3, 0xD16CA8}, {4, 7, 0x9CB015}, {5, 8, 0x36C059}}},
    {"UpdatePatches::ClientVerifyResp", 23, 203, 0x179B8634, {{1, 1, 0x602439}, {2, 5, 0x9CB015}, {3, 6, 0x36C059}}},
    {"UpdatePatches::RemoveUpdatesJobReq", 23, 107, 0x17F042D7, {{1, 1, 0xDF1602}, {2, 2, 0xEA329E}, {3, 3, 0x11C340}}},
    {"UpdatePatches::GenericJobReq", 23, 62, 0x17A35E96, {}},
    {"UpdatePatches::GenericJobResp", 23, 2, 0x172873FB, {}},
    {"UpdatePatches::ClearXMLCache", 23, 81, 0x17C5C48B, {{1, 1, 0x258730}, {2, 2, 0x8AAFA1}}},
    {"UpdatePatches::AvailableCUEntry", 23, 950, 0x173659CC, {{1, 1, 0x8EFA7D}, {2, 2, 0xF72D6C}}},
    {"UpdatePatches::AvailableCumulativeUpdatePacks", 23, 185, 0x17AD032A, {{1, 1, 0x0379EB}}},
    {"UpdatePatches::HotfixListEntry", 23, 951, 0x17CE6E54, {{1, 1, 0x24EEAB}, {2, 2, 0x56CC79}, {3, 3, 0x224D42}, {4, 4, 0x6380AF}, {5, 5, 0x754843}}},
    {"UpdatePatches::HotfixList", 23, 45, 0x178E8757, {{1, 1, 0xF94F34}}},
    {"UpdatePatches::RemoveSoftware", 23, 21, 0x17E0C66B, {{1, 1, 0xDF1602}, {2, 2, 0x7BECB5}, {3, 3, 0x97756C}, {4, 7, 0x253646}, }},
    {"UpdatePatches::PerformOperationOnRemoteClient", 23, 119, 0x1780F7F6, {{1, 1, 0xDF1602}, {2, 2, 0x6DEA8A}, {5, 5, 0xEA6993}, {7, 7, 0x12F3CB}, }},
    {"QDInstallManager::PackageInformation", 8, 57, 0x08CA1A8D, {{1, 1, 0x7BECB5}, {2, 2, 0x48251C}, }},
    {"QDInstallManager::PackageSelection", 8, 71, 0x084E2ECF, {{1, 1, 0xC7FF75}, {2, 2, 0x258730}, }},
    {"QDInstallManager::ClientsComposition", 8, 9, 0x088DE04D, {{1, 1, 0xB304F6}, {2, 2, 0x24D762}, {12, 12, 0x5C3A47}, }},
    {"QDInstallManager::ClientSetUp", 8, 8, 0x084943A1, {{1, 1, 0x6DEA8A}, {2, 2, 0xB4BB32}, {14, 20, 0x64EFFF}, }},
};
// clang-format on

}  // namespace msgtest
