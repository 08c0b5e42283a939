// The per-job registries: keys, copies in and out, and what clearing a job removes. Each test uses
// job ids of its own (the registries are process-wide).
#include <gtest/gtest.h>

#include <vector>

#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "src/shared/jobs/JobRegistries.h"
#include "src/shared/locks/QdCriticalSection.h"
#include "tests/shared/SharedTestHome.h"

namespace {

using nPatchDownload::RCSyncSide;
using UpdatePatches::CacheOpReq;

// The release is fixed at 11, so versions built here differ only in the two arguments.
FullVersion Version(long long spMajor, long long transaction) {
    FullVersion v;
    v.Set(FullVersion::eRelease, 11);
    v.Set(FullVersion::eSPMajor, spMajor);
    v.Set(FullVersion::eSPTransactionId, transaction);
    return v;
}

// Puts all files under one version, in the given order. Without files the map stays empty, since
// the key is created only when the first file is added.
DeltaFileListMap DeltaMap(const FullVersion& version, const std::vector<std::string>& files) {
    DeltaFileListMap map;
    for (const auto& f : files) map[version].emplace_back(1, f, 10);
    return map;
}

// The name is the same for every side made here, so two of them differ only by version and OS id
// until a test changes the name.
RCSyncSide Side(const FullVersion& version, int osId) {
    RCSyncSide side;
    side.name = "side";
    side.version = version;
    side.osId = osId;
    return side;
}

TEST(JobRegistriesTest, KeysOrderByClientThenJob) {
    // The second argument decides first: 2 is below 3, although 100 is above 1. The first argument
    // matters only when the second ones are equal.
    EXPECT_TRUE(JobClientStruct(100, 2) < JobClientStruct(1, 3));
    EXPECT_FALSE(JobClientStruct(1, 3) < JobClientStruct(100, 2));
    EXPECT_TRUE(JobClientStruct(1, 2) < JobClientStruct(2, 2));
    // The first argument compares as a signed number; read as unsigned, -5 would come after 1.
    EXPECT_TRUE(JobClientStruct(-5, 2) < JobClientStruct(1, 2));
    EXPECT_FALSE(JobClientStruct(7, 2) == JobClientStruct(8, 2));
    // File entries are equal when they name the same file.
    EXPECT_EQ(fileNode(1, "a", 5), fileNode(2, "a", 6));
    EXPECT_FALSE(fileNode(1, "a", 5) == fileNode(1, "b", 5));
}

TEST(JobRegistriesTest, DeltaListsByFamilyAndCopiesOut) {
    sharedtest::TestHome home;
    const long long job = 1101;
    const FullVersion v = Version(24, 100);
    auto win = DeltaMap(v, {"w1", "w2"});
    EXPECT_TRUE(SetDeltaList(7, job, kDeltaFamilyWindows, &win));

    // The OS id picks the registry: 3 leads to the Windows lists and 16, further down, to the Unix
    // ones.
    auto got = GetDeltaList(7, v, 3, job);  // a Windows id
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->size(), 2u);
    EXPECT_TRUE(home.log().Contains("Delta list found for client = [7], jobId [1101]"));

    // A Unix id looks in the Unix registry, where nothing was stored.
    EXPECT_EQ(GetDeltaList(7, v, 16, job), nullptr);
    EXPECT_TRUE(home.log().Contains("No unix delta list found for client = [7], jobId [1101]"));
    // The log tells two misses apart. Here client 7 has lists but none for this version; client 8
    // below has no Windows lists at all, and its line says "windows".
    EXPECT_EQ(GetDeltaList(7, Version(25, 1), 3, job), nullptr);
    EXPECT_TRUE(home.log().Contains("No delta list found for client = [7], jobId [1101]"));
    EXPECT_EQ(GetDeltaList(8, v, 3, job), nullptr);
    EXPECT_TRUE(home.log().Contains("No windows delta list found for client = [8], jobId [1101]"));

    // The list handed out stays whole when the registry replaces or drops its own.
    auto replacement = DeltaMap(v, {"other"});
    SetDeltaList(7, job, kDeltaFamilyWindows, &replacement);
    ClearCachedBaselineList(job);
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ(got->front().fileName, "w1");
    EXPECT_EQ(GetDeltaList(7, v, 3, job), nullptr);

    // Another family stores nothing but is logged and answered with true.
    auto unix = DeltaMap(v, {"u"});
    // Family 5 is neither Windows nor Unix. The result true therefore does not prove that
    // something was stored, and the Unix lookup below confirms that nothing was.
    EXPECT_TRUE(SetDeltaList(7, job, 5, &unix));
    EXPECT_TRUE(home.log().Contains("Set delta list for client = [7] ostype [5], jobId [1101]"));
    EXPECT_EQ(GetDeltaList(7, v, 16, job), nullptr);
    EXPECT_TRUE(SetDeltaList(7, job, kDeltaFamilyUnix, &unix));
    ASSERT_NE(GetDeltaList(7, v, 16, job), nullptr);
    // A null list is answered with true as well.
    EXPECT_TRUE(SetDeltaList(7, job, kDeltaFamilyUnix, nullptr));
}

// The lock objects stored with delta lists live as long as the stored lists or a copy of them,
// and are released once neither is left.
TEST(JobRegistriesTest, DeltaListLocksLiveWithTheListsAndTheirCopies) {
    sharedtest::TestHome home;
    const long long job = 1107;
    const FullVersion v = Version(24, 100);
    auto lock = std::make_shared<QdCriticalSection>();
    // A weak pointer observes the lock without owning it, so expired() tells exactly when the last
    // owner has let go.
    const std::weak_ptr<QdCriticalSection> watch = lock;
    auto win = DeltaMap(v, {"w1"});
    EXPECT_TRUE(SetDeltaList(7, job, kDeltaFamilyWindows, &win, {lock}));
    // The test gives up its own share; otherwise the lock could not expire whatever the registry
    // did.
    lock.reset();
    EXPECT_FALSE(watch.expired());  // the registry holds it

    auto copy = GetDeltaList(7, v, 3, job);
    ASSERT_NE(copy, nullptr);
    DeltaFileListMap empty;
    // Storing an empty map without locks replaces the earlier entry and ends the registry's share
    // in the lock.
    EXPECT_TRUE(SetDeltaList(7, job, kDeltaFamilyWindows, &empty));
    EXPECT_FALSE(watch.expired());  // the copy holds it
    // The copy was the last owner, so dropping it releases the lock at once.
    copy.reset();
    EXPECT_TRUE(watch.expired());

    lock = std::make_shared<QdCriticalSection>();
    const std::weak_ptr<QdCriticalSection> second = lock;
    // The pointer is moved in, which leaves the registry as the only owner after the call. This
    // time no copy is taken, so clearing the job is enough to release the lock.
    EXPECT_TRUE(SetDeltaList(7, job, kDeltaFamilyUnix, &win, {std::move(lock)}));
    EXPECT_FALSE(second.expired());
    ClearCachedBaselineList(job);
    EXPECT_TRUE(second.expired());
}

TEST(JobRegistriesTest, TransferMapIsReplacedWhole) {
    sharedtest::TestHome home;
    const long long job = 1102;
    const FullVersion v = Version(24, 100);
    TransferFileListMap first;
    first[Side(v, 3)].emplace_back(0, "a", 1);
    // The side with OS id 16 is only in the first map. Its absence after the second call shows
    // that the maps are not merged.
    first[Side(v, 16)].emplace_back(0, "b", 1);
    SetTransferList(9, job, &first);
    TransferFileListMap second;
    second[Side(v, 3)].emplace_back(0, "c", 1);
    SetTransferList(9, job, &second);

    // The list starts with an entry of the caller: a failed lookup must leave it there, and a
    // successful one must replace it, giving a size of 1.
    std::list<fileNode> out = {fileNode(0, "caller's", 0)};
    EXPECT_FALSE(GetTransferList(9, job, Side(v, 16), out));  // gone with the first map
    EXPECT_EQ(out.front().fileName, "caller's");
    EXPECT_TRUE(home.log().Contains("No transfer list found for client = [9], jobId [1102], [" +
                                    v.formatted_str(4) + ":16]"));
    ASSERT_TRUE(GetTransferList(9, job, Side(v, 3), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front().fileName, "c");
    // Sides differ by version, OS id and name.
    RCSyncSide named = Side(v, 3);
    // Only the name changes here, and the lookup misses, so the name is part of the key.
    named.name = "other";
    EXPECT_FALSE(GetTransferList(9, job, named, out));
}

TEST(JobRegistriesTest, CachedBaselineIsKeptOnceUntilInvalidated) {
    sharedtest::TestHome home;
    const long long job = 1103;
    CacheOpReq first;
    // The two requests carry different codes, 8 and 11, so that reading one back tells which of
    // them was kept.
    first.SetInt(CacheOpReq::kOpCode, 8);
    CacheOpReq second;
    second.SetInt(CacheOpReq::kOpCode, 11);
    EXPECT_TRUE(AppendCachedBaselineList(4, first, job));
    // Appending does not overwrite: the second request is refused and the lookup below still gives
    // 8.
    EXPECT_FALSE(AppendCachedBaselineList(4, second, job));
    EXPECT_TRUE(home.log().Contains("Already existing client = [4], jobId [1103]"));
    CacheOpReq out;
    ASSERT_TRUE(GetCachedBaselineForUA(4, out, job));
    EXPECT_EQ(out.GetIntOr(CacheOpReq::kOpCode, 0), 8);
    EXPECT_FALSE(GetCachedBaselineForUA(4, out, job + 1));  // another job is another key
    EXPECT_TRUE(InvalidateCachedBaselineForUA(4, job));
    EXPECT_TRUE(home.log().Contains("Invalidated cached baseline for client =  [4], jobId [1103]"));
    EXPECT_FALSE(GetCachedBaselineForUA(4, out, job));
    // The request that was refused before is accepted now, because the invalidation has freed its
    // key.
    EXPECT_TRUE(AppendCachedBaselineList(4, second, job));
}

// The download reports, kept in the database, have tests of their own (DownloadReportsTest.cpp).
TEST(JobRegistriesTest, ClearingAJobLeavesOtherJobs) {
    sharedtest::TestHome home;
    const long long job = 1104, other = 1105;
    const FullVersion v = Version(24, 1);
    // Both jobs get the same four kinds of entry under the same client 2, so the job id alone
    // separates them.
    for (long long j : {job, other}) {
        // An empty request is enough, since only its presence is checked later.
        CacheOpReq req;
        AppendCachedBaselineList(2, req, j);
        auto delta = DeltaMap(v, {"f"});
        SetDeltaList(2, j, kDeltaFamilyWindows, &delta);
        SetDeltaList(2, j, kDeltaFamilyUnix, &delta);
        TransferFileListMap transfer;
        transfer[Side(v, 3)].emplace_back(0, "t", 0);
        SetTransferList(2, j, &transfer);
    }
    // Despite its name the call drops every kind of entry stored above for the job: the baseline,
    // both families of delta lists and the transfer list.
    EXPECT_TRUE(ClearCachedBaselineList(job));
    EXPECT_TRUE(home.log().Contains("Cleared cached baseline list for JobId[1104]"));
    EXPECT_TRUE(home.log().Contains("Invalidated Transfer List for client =  [2], jobId [1104]"));
    CacheOpReq out;
    std::list<fileNode> list;
    EXPECT_FALSE(GetCachedBaselineForUA(2, out, job));
    EXPECT_EQ(GetDeltaList(2, v, 3, job), nullptr);
    EXPECT_EQ(GetDeltaList(2, v, 16, job), nullptr);
    EXPECT_FALSE(GetTransferList(2, job, Side(v, 3), list));
    // The same four lookups must succeed for the other job, which shows that the clearing did not
    // go by client.
    EXPECT_TRUE(GetCachedBaselineForUA(2, out, other));
    EXPECT_NE(GetDeltaList(2, v, 3, other), nullptr);
    EXPECT_NE(GetDeltaList(2, v, 16, other), nullptr);
    EXPECT_TRUE(GetTransferList(2, other, Side(v, 3), list));
    // The registries outlive the test, so the second job is cleared here to leave nothing of it
    // for later tests.
    ClearCachedBaselineList(other);
}

}  // namespace
