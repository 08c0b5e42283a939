// The records shared between subsystems.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "platform/log/EvDebug.h"
#include "platform/suite/media/CMediaConfiguration.h"
#include "platform/suite/packages/QDPatchUpdateClnt.h"
#include "src/shared/catalog/NameOrder.h"
#include "src/shared/records/CacheListing.h"
#include "src/shared/records/EvMessageContainer.h"
#include "src/shared/records/OldReleaseScanRecords.h"
#include "src/shared/records/PatchLevelRecords.h"
#include "src/shared/records/RetrievalRecords.h"
#include "src/shared/records/ServerRecords.h"
#include "src/shared/records/SupportedCUPackInCopy.h"

namespace {

using namespace nPatchDownload;

// Fills the last slots of a listing, copies it, changes the copy and then checks the source, so a
// copy that shared its nested lists with the source would fail here.
TEST(SharedRecords, CacheListingCopiesAreIndependent) {
    UpdatesAtCache source;
    // A default listing already has its slots: 3 versions, and 35 systems in the one checked.
    // Indices 2 and 34 below are therefore the last valid ones, and nothing has to be resized
    // before use.
    EXPECT_EQ(source.m_updatesForVersion.size(), 3u);
    EXPECT_EQ(source.m_updatesForVersion[0].m_updatesForOS.size(), 35u);
    // This is a reference into `source`, so the later checks through `entry` read the source and
    // not the copy.
    UpdatesForOS& entry = source.m_updatesForVersion[2].m_updatesForOS[34];
    entry.m_osId = 34;
    entry.m_additionalUpdates = {"a"};
    INIInfoForPatch ini;
    ini.PatchName = "linux-x8664_A_1";
    entry.m_iniInfo.push_back(ini);
    source.m_updatesForVersion[2].m_needOSIds = {16};

    UpdatesAtCache copy = source;
    copy.m_updatesForVersion[2].m_updatesForOS[34].m_additionalUpdates.push_back("b");
    copy.m_updatesForVersion[2].m_updatesForOS[34].m_iniInfo[0].PatchName = "changed";
    copy.m_updatesForVersion[2].m_needOSIds.clear();
    EXPECT_EQ(entry.m_additionalUpdates, std::vector<std::string>{"a"});
    EXPECT_EQ(entry.m_iniInfo[0].PatchName, "linux-x8664_A_1");
    EXPECT_EQ(source.m_updatesForVersion[2].m_needOSIds, std::vector<int32_t>{16});
    EXPECT_EQ(copy.m_updatesForVersion[2].m_updatesForOS[34].m_osId, 34);

    // Assigning a fresh listing must drop the nested texts but keep the slots, because the next
    // check indexes version 2 and system 34 again.
    copy = UpdatesAtCache();
    EXPECT_TRUE(copy.m_updatesForVersion[2].m_updatesForOS[34].m_additionalUpdates.empty());
}

TEST(SharedRecords, Defaults) {
    const INIInfoForPatch ini;
    EXPECT_EQ(ini.SpaceReqd, 0u);
    EXPECT_FALSE(ini.IsSPUpdate);
    EXPECT_EQ(ini.HasJar, 0u);
    EXPECT_EQ(ini.Flags, 0u);
    EXPECT_TRUE(ini.PatchName.empty() && ini.TransactionID.empty());
    const CacheProp cache;
    EXPECT_TRUE(cache.m_cachePath.empty() && cache.m_password.empty() && cache.m_text2.empty());

    const tRetrievalVersion walk;
    EXPECT_TRUE(walk.versions.empty());
    EXPECT_EQ(walk.current, FullVersion());

    const tSupportedUpdatesInCopyBase record;
    EXPECT_EQ(record.m_updateType, 0u);
    EXPECT_EQ(record.m_maxMediaTransactionId, 0);
    EXPECT_FALSE(record.m_isHotfix);
    const tSupportedCUPackInCopy pack;
    // A default pack is valid even though its pack number is not set, so validity alone does not
    // tell that a number is present.
    EXPECT_TRUE(pack.m_updatePack.IsValid());
    EXPECT_FALSE(pack.m_updatePack.isSet(UpdatePatches::UpdatePack::kPackNumber));

    const SPAndAddnlUpdate_t level;
    EXPECT_EQ(level.m_servicePack, 0);
    EXPECT_FALSE(level.m_noPatchLevel);
    const tOldReleaseCacheContent old;
    EXPECT_FALSE(old.m_spFound);
    EvDebug log;
    tOldReleaseContent scan(log);
    // The addresses are compared because the scan record refers to the caller's log instead of
    // copying it. The log must outlive the record.
    EXPECT_EQ(&scan.m_log, &log);
    EXPECT_EQ(JMClientStatus().m_clientStatus, 0);
    EXPECT_EQ(DataForJMUpdate().m_jobId, 0u);
}

// Ordering and moving are both done through the base type here, which leaves the derived part of a
// record out of them.
TEST(SharedRecords, UpdateRecordsOrderByFileAndMoveOnlyTheirBase) {
    tSupportedUpdatesInCopy a;
    a.m_file = "b.exe";
    a.m_name = "name";
    a.m_requiredHotfixes = {"x_SP1-HotFix-1"};
    tSupportedUpdatesInCopy b;
    b.m_file = "a.exe";
    const tSupportedUpdatesInCopyBase& base = a;
    EXPECT_TRUE(b < base);
    EXPECT_FALSE(base < b);

    tSupportedUpdatesInCopy target;
    target.m_requiredHotfixes = {"kept"};
    // The casts on both sides select the base's move assignment. File and name go over to
    // `target`, while its own hotfix set stays {"kept"} and the one in `a` is not carried along.
    static_cast<tSupportedUpdatesInCopyBase&>(target) =
        std::move(static_cast<tSupportedUpdatesInCopyBase&>(a));
    EXPECT_EQ(target.m_file, "b.exe");
    EXPECT_EQ(target.m_name, "name");
    EXPECT_EQ(target.m_requiredHotfixes, std::set<std::string>{"kept"});

    // A derived record is destroyed whole through its base.
    std::unique_ptr<tSupportedUpdatesInCopyBase> owned =
        std::make_unique<tSupportedUpdatesInCopy>();
    // The delete goes through a base pointer, which the language defines only when the base has a
    // virtual destructor.
    owned.reset();
}

TEST(SharedRecords, PackageToClientMap) {
    SimPkgIdToClientIdMap map;
    map.m_map[51] = 7;
    // The entry 51 -> 7 is already in the map, yet the answer is -1 until `m_loaded` is set. Code
    // that fills the map must set the flag too.
    EXPECT_EQ(map.GetClientId(51), -1);  // not loaded
    map.m_loaded = true;
    EXPECT_EQ(map.GetClientId(51), 7);
    // An unknown package gives the same -1 as a map that is not loaded, so the result alone does
    // not tell the two apart.
    EXPECT_EQ(map.GetClientId(52), -1);
}

TEST(SharedRecords, CaseInsensitiveNameOrder) {
    // Names that differ only in case are duplicates to this order, so five names leave three. The
    // spelling expected to stay is the first one given, "aix" and not "Aix".
    std::set<std::string, stricomp> names{"Windows", "aix", "WINDOWS", "Aix", "linux"};
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(*names.begin(), "aix");
    EXPECT_TRUE(names.count("windows") == 1);
    // Without case, "c" sorts before "D". A plain byte comparison would answer the other way,
    // since "a" (97) is above "A" (65).
    EXPECT_TRUE(stricomp()("abc", "ABD"));
}

TEST(SharedRecords, EventMessages) {
    EvMessageContainer message(0x44000050);
    // Streaming appends an argument and returns the container, so calls chain. The order of
    // streaming is the order of the argument texts checked below.
    message << 7 << "missing";
    EXPECT_EQ(message.GetMessageID(), 0x44000050);
    EvMessageContainer other;
    EXPECT_EQ(other.GetMessageID(), 0);
    other = message;
    EXPECT_EQ(other.GetMessageID(), 0x44000050);
    EXPECT_EQ(other.GetArgumentTexts(), (std::vector<std::string>{"7", "missing"}));
    // The kind is kept beside the text: the int 7 is recorded as kind 5 and the string literal as
    // kind 11, although both are read back as text.
    EXPECT_EQ(other.GetArguments()[0].kind, 5);
    EXPECT_EQ(other.GetArguments()[1].kind, 11);
    const EvMessageContainer copy(other);
    EXPECT_EQ(copy.GetArgumentCount(), 2u);

    // The second parameter decides what happens to the arguments: false keeps the two already
    // there, true empties the list along with the change of ID.
    other.SetMessageID(0x44000051, false);
    EXPECT_EQ(other.GetArgumentCount(), 2u);
    other.SetMessageID(0x44000052, true);
    EXPECT_EQ(other.GetArgumentCount(), 0u);
    // Only the arguments are taken over. The ID stays 0x44000052 instead of becoming the
    // 0x44000050 of `message`.
    other.SetArguments(message);
    EXPECT_EQ(other.GetArgumentCount(), 2u);
    EXPECT_EQ(other.GetMessageID(), 0x44000052);
    // An entity and the second value are set first, so that the checks after `Clear` show a real
    // reset and not just untouched defaults.
    other.GetEntities().m_entity[2] = 9;
    other.SetValue2(4);
    other.Clear();
    EXPECT_EQ(other.GetMessageID(), 0);
    EXPECT_EQ(other.GetValue2(), 0);
    EXPECT_EQ(other.GetEntities(), EvMessageEntities{});
    EXPECT_EQ(other.GetArgumentCount(), 0u);
    EXPECT_EQ(message.GetArgumentCount(), 2u);  // the source is untouched
}

TEST(SharedRecords, ProgressCountersAddWhatWasFinished) {
    QDPatchUpdateClnt progress(5);
    progress.setTotalFilesToDownload(10);
    // The starting count is read instead of assumed to be 0. Only the growth is checked: 3 + 2 =
    // 5, so the calls add up and do not replace each other.
    const long long before = progress.getFilesDownloaded();
    progress.addFilesDownloaded(3);
    progress.addFilesDownloaded(2);
    EXPECT_EQ(progress.getFilesDownloaded(), before + 5);
    EXPECT_EQ(progress.getTotalFilesToDownload(), 10);
}

TEST(SharedRecords, DefaultDownloadConfiguration) {
    const CMediaConfiguration configuration;
    EXPECT_EQ(configuration.GetProtocol(), 1);
    EXPECT_TRUE(configuration.GetServerName().empty());
    EXPECT_TRUE(configuration.GetUserName().empty());
    EXPECT_TRUE(configuration.GetPassword().empty());
    EXPECT_TRUE(configuration.GetPassive());
    EXPECT_TRUE(configuration.GetHTTPUseToken());
    // The interval is held in milliseconds: 20 minutes * 60 * 1000 = 1200000, the same figure the
    // conversion below gives for 20.
    EXPECT_EQ(configuration.GetRetryInterval(), 1200000u);
    EXPECT_EQ(CMediaConfiguration::smConvertRetryIntervalInMin(20), 1200000u);
    EXPECT_TRUE(configuration.GetLocalCache().empty());
}

}  // namespace
