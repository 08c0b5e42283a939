// Comparing file lists: by name (exact, separators unified) and checksum (case ignored), with
// unavailable checksums and unsafe names kept off the delete list; the appliance and
// additional-sync comparisons; the per-release comparison's edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "platform/log/LogCapture.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "src/cache/QDUpdateCache.h"
#include "tests/cache/CacheTestSupport.h"

using UpdatePatches::AdditionalSyncFilesList;
using UpdatePatches::ApplianceFilesInfo;
using UpdatePatches::BinaryV11;
using UpdatePatches::File;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;

namespace {

// Runs the list comparisons of QDUpdateCache on small lists built in memory and checks what they
// say to send and to delete. F, SyncList and Rel build the input messages, a comparison fills the
// output messages, and Names turns those back into plain strings, so an expectation covers order
// as well as content. The tests go from single file lists up to additional-sync, appliance and
// per-release lists, and end with the rule that keeps files another OS still needs. An unset list
// and a set but empty one are different inputs throughout, so the helpers take care which one they
// produce.
File F(const std::string& name, std::optional<std::string> checksum) {
    File file;
    file.SetString(File::kName, name);
    // An absent optional leaves the field unset, while F("a", "") sets it to an empty string. The
    // case table has a row for each, and both must count as unavailable.
    if (checksum) {
        file.SetString(File::kChecksum, *checksum);
    }
    return file;
}

// Keeps list order and drops the checksums, so comparing two results also checks the order in
// which the comparison emitted them.
std::vector<std::string> Names(const std::vector<File>& files) {
    std::vector<std::string> names;
    for (const File& f : files) {
        names.push_back(f.GetStringOr(File::kName));
    }
    return names;
}

// One row of the table. The expected send and remove names are written with forward slashes,
// because the comparison rewrites separators before it reports a name.
struct CompareCase {
    const char* what;
    std::vector<File> source;
    std::vector<File> target;
    std::vector<std::string> send;
    std::vector<std::string> remove;
};

TEST(CompareFileCksums, Cases) {
    // Example, "changed and missing": a has checksum 1 against the target's 9 and b is not on the
    // target, so both are sent. The target holds no name that the source lacks, so nothing is
    // removed. In "names differ by case" the same file counts as two names, which gives one entry
    // in each list.
    const std::vector<CompareCase> cases = {
        {"checksums differ only by case", {F("a", "ABC1")}, {F("a", "abc1")}, {}, {}},
        {"separators differ", {F("a\\b", "5")}, {F("a/b", "5")}, {}, {}},
        {"names differ by case",
         {F("Dir/A.dll", "5")},
         {F("dir/a.dll", "5")},
         {"Dir/A.dll"},
         {"dir/a.dll"}},
        {"changed and missing", {F("a", "1"), F("b", "2")}, {F("a", "9")}, {"a", "b"}, {}},
        {"extra on target", {F("a", "1")}, {F("a", "1"), F("x/y", "3")}, {}, {"x/y"}},
        {"unavailable source checksum: neither sent nor deleted",
         {F("a", std::nullopt)},
         {F("a", "5")},
         {},
         {}},
        {"empty source checksum counts as unavailable", {F("a", "")}, {F("a", "5")}, {}, {}},
        {"0 is the checksum of an empty file", {F("e", "0")}, {}, {"e"}, {}},
        {"0 equal on both sides", {F("e", "0")}, {F("e", "0")}, {}, {}},
        {"unsafe target names are never deleted",
         {F("a", "1")},
         {F("a", "1"), F("../../etc/passwd", "1"), F("/etc/passwd", "1"), F("C:\\x", "1"),
          F("a/../../b", "1")},
         {},
         {}},
        {"later source entry of a name wins", {F("a", "1"), F("a", "2")}, {F("a", "2")}, {"a"}, {}},
    };
    cachetest::SetReleases({16, 15, 14});
    QDUpdateCache cache(3, true);
    for (const CompareCase& c : cases) {
        // The comparison takes pointers to mutable lists and rewrites names in them, so each row
        // works on copies of the const table.
        std::vector<File> source = c.source;
        std::vector<File> target = c.target;
        std::vector<File> send;
        std::vector<File> remove;
        EXPECT_TRUE(cache.CompareFileCksums(&source, &target, &send, &remove));
        EXPECT_EQ(Names(send), c.send) << c.what;
        EXPECT_EQ(Names(remove), c.remove) << c.what;
    }
}

TEST(CompareFileCksums, RewritesNamesInPlace) {
    QDUpdateCache cache(3, true);
    std::vector<File> source{F("a\\b", "1")};
    std::vector<File> target{F("a/b", "1")};
    std::vector<File> send;
    std::vector<File> remove;
    cache.CompareFileCksums(&source, &target, &send, &remove);
    // The source came in as a\b and is a/b after the call, even though nothing differed. A caller
    // that needs the original spelling has to keep its own copy.
    EXPECT_EQ(Names(source), std::vector<std::string>{"a/b"});
    EXPECT_EQ(Names(target), std::vector<std::string>{"a/b"});
}

// Lists long enough to be matched in many partitions, with every kind of difference scattered
// through them, against a plain reading of the rules (a map per list): the same send and delete
// lists, in list order.
TEST(CompareFileCksums, LongListsMatchTheRules) {
    std::vector<File> source;
    std::vector<File> target;
    // Each remainder test below has its own modulus, so the kinds of difference fall at different
    // spacings and now and then meet on one index, which also covers combinations.
    for (int i = 0; i < 30000; ++i) {
        const std::string name = "BinaryPayload\\Updates\\upd" + std::to_string(i / 40) + "\\f" +
                                 std::to_string(i) + ".dll";
        // 7919 and 100003 have no common factor, so the checksums of the 30000 indexes are all
        // distinct and a wrong pairing of names shows up as a difference. The largest product,
        // 29999 * 7919, is about 237.6 million and fits an int.
        const std::string checksum = "AbC" + std::to_string(i * 7919 % 100003);
        // Indexes 5, 316, 627 and so on have no source checksum. Such a file is not sent, but its
        // name still protects the target's copy from deletion.
        source.push_back(F(name, i % 311 == 5 ? std::optional<std::string>() : checksum));
        // The source entry is already in place, so the file has to be sent. Skipping the rest of
        // the loop body also means this index gets no ".old" file and no second entry on either
        // side.
        if (i % 97 == 1)
            continue;  // missing on the target
        // One more digit makes a real difference: index 2 has AbC15838 in the source and AbC158380
        // on the target.
        std::string held = i % 89 == 2 ? checksum + "0" : checksum;
        // Every third target checksum is put in lower case, which must not count as a difference.
        if (i % 3 == 0)
            for (char& c : held) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // "BinaryPayload" is 13 characters long, so position 13 holds the first backslash. Odd
        // indexes get a slash there and keep the later backslashes, giving names with mixed
        // separators that must still match.
        target.push_back(F(i % 2 == 0 ? name : name.substr(0, 13) + "/" + name.substr(14),
                           i % 401 == 7 ? std::optional<std::string>() : held));
        if (i % 83 == 3)
            target.push_back(F(name + ".old", checksum));  // extra on the target
        if (i % 101 == 4)
            source.push_back(F(name, checksum + "9"));  // a later entry of the name decides
        if (i % 103 == 6)
            target.push_back(F(name, checksum + "8"));  // so does the target's last
    }
    // The rules read plainly: names with slashes; checksums without case.
    auto slashed = [](std::string text) {
        std::replace(text.begin(), text.end(), '\\', '/');
        return text;
    };
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // The presence of a key says that the source names the file, whatever its checksum.
    std::map<std::string, bool> sourceAvailable;
    for (const File& f : source) {
        bool& available = sourceAvailable[slashed(f.GetStringOr(File::kName))];
        // The operator[] above has already inserted the name, so an entry without a checksum is
        // recorded too.
        available = available || !f.GetStringOr(File::kChecksum).empty();
    }
    std::map<std::string, std::optional<std::string>> held;
    std::vector<std::string> expectedRemove;
    for (const File& f : target) {
        const std::string name = slashed(f.GetStringOr(File::kName));
        const std::string checksum = f.GetStringOr(File::kChecksum);
        // Assignment overwrites, so the last target entry of a name is the one compared. A missing
        // checksum becomes an empty string, which differs from any available source checksum and
        // so causes a send.
        held[name] = checksum.empty() ? std::optional<std::string>("") : lower(checksum);
        // Only the name decides a deletion. A target name that occurs twice and is unknown to the
        // source would be listed twice.
        if (sourceAvailable.count(name) == 0)
            expectedRemove.push_back(name);
    }
    std::vector<std::string> expectedSend;
    // Source entries are judged one at a time against the single target value. Index 7478 has two
    // source entries, and the target's checksum, with its extra 0, matches neither, so its name is
    // expected twice.
    for (const File& f : source) {
        const std::string name = slashed(f.GetStringOr(File::kName));
        const std::string checksum = f.GetStringOr(File::kChecksum);
        const auto it = held.find(name);
        // The order of the tests matters: the iterator is dereferenced only when the name was
        // found, and the optional behind it was filled in the loop above.
        if (!checksum.empty() && (it == held.end() || *it->second != lower(checksum)))
            expectedSend.push_back(name);
    }
    // These floors keep the test meaningful: if the generator produced few differences, equal
    // lists would prove little. The skipped indexes alone supply about 310 sends and the changed
    // checksums roughly as many again.
    ASSERT_GT(expectedSend.size(), 600u);
    ASSERT_GT(expectedRemove.size(), 300u);

    // The second comparison runs in the working memory the first one left to the cache.
    QDUpdateCache cache(3, true);
    for (int round = 0; round < 2; ++round) {
        // Fresh copies for each round, since the first call rewrites the names. Otherwise the
        // second round would start from lists already in slash form.
        std::vector<File> sourceCopy = source;
        std::vector<File> targetCopy = target;
        std::vector<File> send;
        std::vector<File> remove;
        EXPECT_TRUE(cache.CompareFileCksums(&sourceCopy, &targetCopy, &send, &remove));
        EXPECT_EQ(Names(send), expectedSend) << round;
        EXPECT_EQ(Names(remove), expectedRemove) << round;
    }
}

// Without a value the files field stays unset, meaning not computed. An empty vector sets it,
// meaning computed and empty.
AdditionalSyncFilesList SyncList(std::optional<std::vector<File>> files) {
    AdditionalSyncFilesList list;
    if (files) {
        list.SetObjectList(AdditionalSyncFilesList::kFiles, *files);
    }
    return list;
}

TEST(CompareAdditionalSyncFiles, NotComputedIsNotEmpty) {
    QDUpdateCache cache(3, true);
    const AdditionalSyncFilesList remote = SyncList(std::vector<File>{F("r", "1")});
    AdditionalSyncFilesList send;
    AdditionalSyncFilesList remove;
    // A central list that was never computed decides nothing.
    cache.CompareAdditionalSyncFiles(SyncList(std::nullopt), remote, send, remove);
    EXPECT_FALSE(send.isSet(AdditionalSyncFilesList::kFiles));
    EXPECT_FALSE(remove.isSet(AdditionalSyncFilesList::kFiles));
    // A computed empty one deletes the remote's files, even with an empty remote list.
    cache.CompareAdditionalSyncFiles(SyncList(std::vector<File>{}), remote, send, remove);
    std::vector<File> removed;
    remove.GetObjectList(AdditionalSyncFilesList::kFiles, removed);
    EXPECT_EQ(Names(removed), std::vector<std::string>{"r"});
    // New outputs, because the earlier remove list still holds r. Here c is absent from the remote
    // and r changed from 1 to 2, so both are sent.
    AdditionalSyncFilesList send2;
    AdditionalSyncFilesList remove2;
    cache.CompareAdditionalSyncFiles(SyncList(std::vector<File>{F("c", "1"), F("r", "2")}), remote,
                                     send2, remove2);
    std::vector<File> sent;
    send2.GetObjectList(AdditionalSyncFilesList::kFiles, sent);
    EXPECT_EQ(Names(sent), (std::vector<std::string>{"c", "r"}));
}

TEST(CompareApplianceFiles, RemoteNamesGetTheApplianceFolder) {
    QDUpdateCache cache(3, true);
    ApplianceFilesInfo central;
    central.SetObjectList(
        ApplianceFilesInfo::kFiles,
        std::vector<File>{F("QDAppliance\\x\\y.cfg", "1"), F("QDAppliance\\z", "2")});
    ApplianceFilesInfo remote;
    remote.SetObjectList(
        ApplianceFilesInfo::kFiles,
        std::vector<File>{F("x\\y.cfg", "1"), F("QDAppliance\\z", "3"), F("w", "4")});
    ApplianceFilesInfo send;
    ApplianceFilesInfo remove;
    // The remote x\y.cfg becomes QDAppliance/x/y.cfg and equals the central file, so it appears in
    // neither list. QDAppliance\z already has the folder and differs in checksum, 2 against 3, so
    // it is sent. The remote w has no central counterpart and is deleted under its prefixed name.
    cache.CompareApplianceFiles(central, remote, send, remove);
    std::vector<File> sent;
    std::vector<File> removed;
    send.GetObjectList(ApplianceFilesInfo::kFiles, sent);
    remove.GetObjectList(ApplianceFilesInfo::kFiles, removed);
    EXPECT_EQ(Names(sent), std::vector<std::string>{"QDAppliance/z"});
    EXPECT_EQ(Names(removed), std::vector<std::string>{"QDAppliance/w"});

    // An empty central list deletes the whole remote list as rewritten: a name that begins with
    // the appliance folder stays as it came, the others get the folder in backslash form.
    ApplianceFilesInfo empty;
    // Set explicitly to an empty list, so the central side counts as computed.
    empty.SetObjectList(ApplianceFilesInfo::kFiles, std::vector<File>{});
    ApplianceFilesInfo remote2;
    remote2.SetObjectList(ApplianceFilesInfo::kFiles,
                          std::vector<File>{F("QDAppliance/a/b.cfg", "1"), F("x/y.cfg", "2")});
    ApplianceFilesInfo send2;
    ApplianceFilesInfo remove2;
    cache.CompareApplianceFiles(empty, remote2, send2, remove2);
    std::vector<File> removed2;
    remove2.GetObjectList(ApplianceFilesInfo::kFiles, removed2);
    EXPECT_EQ(Names(removed2),
              (std::vector<std::string>{"QDAppliance/a/b.cfg", "QDAppliance\\x\\y.cfg"}));
    EXPECT_FALSE(send2.isSet(ApplianceFilesInfo::kFiles));
}

// Builds one release entry with a file list per OS. An empty folder name leaves both the folder
// and the version unset.
FilesForRel Rel(int relId, const std::string& folder,
                std::vector<std::pair<int, std::vector<File>>> oses) {
    FilesForRel rel;
    rel.SetInt(FilesForRel::kRelId, relId);
    if (!folder.empty()) {
        rel.SetString(FilesForRel::kSPFolderName, folder);
        UpdatePatches::SPVersion version;
        // The number is 10 whatever the folder is called, so entries for SP10_1_R1 and SP9_1_R1
        // carry equal versions and differ in their folder names.
        version.SetInt(UpdatePatches::SPVersion::kSPNumber, 10);
        rel.SetObject(FilesForRel::kSPVersion, version);
    }
    std::vector<FilesForOS> entries;
    for (auto& [osId, files] : oses) {
        FilesForOS os;
        os.SetInt(FilesForOS::kOsId, osId);
        // Releases above 15 carry their files as media entries and the others as loose updates. A
        // test must therefore read results from the field that fits the release.
        if (relId > 15) {
            std::vector<BinaryV11> media;
            QDUpdateCache(0, true).ConvertFileListToBinaryV11List(files, media);
            os.SetObjectList(FilesForOS::kMediaFiles, media);
        } else {
            os.SetObjectList(FilesForOS::kLooseUpdateFiles, files);
        }
        entries.push_back(os);
    }
    rel.SetObjectList(FilesForRel::kFilesForOS, entries);
    return rel;
}

TEST(CompareCacheFiles, FeatureReleaseFoldersAndRemoteOnlyEntries) {
    cachetest::SetReleases({16, 15, 14});
    QDUpdateCache cache(3, true);
    std::vector<FilesForRel> local{Rel(16, "SP10_1_R1", {{1, {F("a", "1")}}}),
                                   Rel(15, "", {{3, {F("u", "1")}}})};
    // The remote's release 16 is another feature release; release 14 the local lists lack.
    std::vector<FilesForRel> remote{Rel(16, "SP9_1_R1", {{1, {F("a", "1"), F("b", "2")}}}),
                                    Rel(15, "", {{3, {F("u", "2"), F("v", "1")}}}),
                                    Rel(14, "", {{1, {F("old", "1")}}})};
    std::vector<FilesForRel> send;
    std::vector<FilesForRel> remove;
    std::vector<FilesForRel> remoteOnly;
    ASSERT_TRUE(cache.CompareCacheFiles(&local, &remote, &send, &remove, true, &remoteOnly));
    ASSERT_EQ(send.size(), 2u);
    EXPECT_EQ(send[0].GetStringOr(FilesForRel::kSPFolderName), "SP10_1_R1");
    std::vector<FilesForOS> oses;
    send[0].GetObjectList(FilesForRel::kFilesForOS, oses);
    ASSERT_EQ(oses.size(), 1u);  // sent whole: no remote entry of that feature release
    std::vector<BinaryV11> media;
    oses[0].GetObjectList(FilesForOS::kMediaFiles, media);
    ASSERT_EQ(media.size(), 1u);
    // Only v of release 15 is deleted. The files of SP9_1_R1 show up neither here nor among the
    // remote-only entries, although no local entry has that folder.
    ASSERT_EQ(remove.size(), 1u);
    EXPECT_EQ(remove[0].GetIntOr(FilesForRel::kRelId, 0), 15);
    ASSERT_EQ(remoteOnly.size(), 1u);
    EXPECT_EQ(remoteOnly[0].GetIntOr(FilesForRel::kRelId, 0), 14);
    // One file, v: u exists on both sides with different checksums, so it is sent and not deleted.
    EXPECT_EQ(cache.CountFilesForRelVec(&remove), 1u);

    // An empty remote list sends every local OS whole.
    std::vector<FilesForRel> none;
    std::vector<FilesForRel> send2;
    std::vector<FilesForRel> remove2;
    std::vector<FilesForRel> remoteOnly2;
    cache.CompareCacheFiles(&local, &none, &send2, &remove2, false, &remoteOnly2);
    // The two files are a of release 16 and u of release 15.
    EXPECT_EQ(cache.CountFilesForRelVec(&send2), 2u);
    EXPECT_TRUE(remove2.empty());
}

// Names that are absolute or climb out leave every delete list, also those that pass a remote
// list on whole: an empty central additional-sync or appliance list, and the remote-only entries.
TEST(DeleteLists, UnsafeNamesLeaveEveryDeleteList) {
    cachetest::SetReleases({16, 15, 14});
    QDUpdateCache cache(3, true);
    // Has to exist before the first comparison, because the count at the end of the test covers
    // all three.
    platform::log::LogCapture log(0);

    AdditionalSyncFilesList syncSend;
    AdditionalSyncFilesList syncRemove;
    cache.CompareAdditionalSyncFiles(
        SyncList(std::vector<File>{}),
        SyncList(std::vector<File>{F("ok", "1"), F("../x", "1"), F("/etc/passwd", "1"),
                                   F("a/./b", "1")}),
        syncSend, syncRemove);
    std::vector<File> syncRemoved;
    syncRemove.GetObjectList(AdditionalSyncFilesList::kFiles, syncRemoved);
    // a/./b is dropped as well, although it is relative and does not climb: a dot segment is
    // enough for refusal.
    EXPECT_EQ(Names(syncRemoved), std::vector<std::string>{"ok"});

    ApplianceFilesInfo empty;
    empty.SetObjectList(ApplianceFilesInfo::kFiles, std::vector<File>{});
    ApplianceFilesInfo remote;
    remote.SetObjectList(ApplianceFilesInfo::kFiles,
                         std::vector<File>{F("a.cfg", "1"), F("..\\..\\x", "1"),
                                           F("QDAppliance\\..\\x", "1"), F("/etc/passwd", "1")});
    ApplianceFilesInfo applianceSend;
    ApplianceFilesInfo applianceRemove;
    cache.CompareApplianceFiles(empty, remote, applianceSend, applianceRemove);
    std::vector<File> applianceRemoved;
    applianceRemove.GetObjectList(ApplianceFilesInfo::kFiles, applianceRemoved);
    // Having the appliance folder in front does not help a name: QDAppliance\..\x is refused for
    // its parent segment.
    EXPECT_EQ(Names(applianceRemoved), std::vector<std::string>{"QDAppliance\\a.cfg"});

    // Release 14 and OS 22 of release 16 are the remote's alone: their entries go whole, less
    // the unsafe names, of the older-layout lists and of the media list alike.
    std::vector<FilesForRel> local{Rel(16, "", {{1, {F("a", "1")}}})};
    std::vector<FilesForRel> remoteLists{
        Rel(16, "", {{1, {F("a", "1")}}, {22, {F("m.so", "1"), F("/abs", "1")}}}),
        Rel(14, "", {{1, {F("old", "1"), F("../../etc/passwd", "1")}}})};
    std::vector<FilesForRel> send;
    std::vector<FilesForRel> remove;
    std::vector<FilesForRel> remoteOnly;
    ASSERT_TRUE(cache.CompareCacheFiles(&local, &remoteLists, &send, &remove, true, &remoteOnly));
    ASSERT_EQ(remoteOnly.size(), 2u);
    std::vector<FilesForOS> oses;
    remoteOnly[0].GetObjectList(FilesForRel::kFilesForOS, oses);
    // OS 1 exists on both sides of release 16, so only OS 22 is left in the remote-only entry.
    ASSERT_EQ(oses.size(), 1u);
    EXPECT_EQ(oses[0].GetIntOr(FilesForOS::kOsId, 0), 22);
    std::vector<BinaryV11> media;
    oses[0].GetObjectList(FilesForOS::kMediaFiles, media);
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].GetStringOr(BinaryV11::kPath), "m.so");
    // The vector still holds OS 22 from the read above. The size of 1 checked next relies on the
    // read replacing the contents instead of appending.
    remoteOnly[1].GetObjectList(FilesForRel::kFilesForOS, oses);
    ASSERT_EQ(oses.size(), 1u);
    std::vector<File> loose;
    oses[0].GetObjectList(FilesForOS::kLooseUpdateFiles, loose);
    EXPECT_EQ(Names(loose), std::vector<std::string>{"old"});
    // Lists the remote entry did not carry stay unset.
    EXPECT_FALSE(oses[0].isSet(FilesForOS::kMediaFiles));
    // One line per refused name: three from the additional-sync list, three from the appliance
    // list, and /abs and ../../etc/passwd from the remote-only entries.
    EXPECT_EQ(log.Count("Refusing to delete ["), 8u);
}

TEST(CompareCacheFiles, RetainKeepsFilesTheLocalListsName) {
    QDUpdateCache cache(3, true);
    std::vector<FilesForRel> local{Rel(16, "SP10_1_R1", {{1, {F("Keep/a.dll", "1")}}})};
    std::vector<FilesForRel> remove{
        Rel(16, "SP10_1_R1", {{1, {F("Keep\\a.dll", "1"), F("Drop/b.dll", "2")}}})};
    // Edits the delete list in place. Keep\a.dll matches the local Keep/a.dll across separators
    // and is taken off, which leaves Drop/b.dll.
    cache.RetainFilesNeededForCache(&remove, &local);
    EXPECT_EQ(cache.CountFilesForRelVec(&remove), 1u);
}

// The comparison hands its delete list and the local lists to the retained-files rule: a file
// that OS 1's comparison would delete stays when OS 3, which shares the Windows folder, needs it;
// with the skip-retain flag it is deleted.
TEST(CompareCacheFiles, DeleteListKeepsFilesAnotherOSOfTheFolderNeeds) {
    QDUpdateCache cache(3, true);
    std::vector<FilesForRel> local{Rel(16, "", {{1, {F("a.dll", "1")}}, {3, {F("b.dll", "2")}}})};
    std::vector<FilesForRel> remote{
        Rel(16, "",
            {{1, {F("a.dll", "1"), F("b.dll", "2"), F("c.dll", "3")}}, {3, {F("b.dll", "2")}}})};
    for (const bool skipRetain : {false, true}) {
        std::vector<FilesForRel> send;
        std::vector<FilesForRel> remove;
        std::vector<FilesForRel> remoteOnly;
        ASSERT_TRUE(
            cache.CompareCacheFiles(&local, &remote, &send, &remove, skipRetain, &remoteOnly));
        EXPECT_TRUE(send.empty());
        ASSERT_EQ(remove.size(), 1u);
        std::vector<FilesForOS> oses;
        remove[0].GetObjectList(FilesForRel::kFilesForOS, oses);
        // OS 3 has the same single file on both sides, so it has nothing to delete and gets no
        // entry at all.
        ASSERT_EQ(oses.size(), 1u);
        EXPECT_EQ(oses[0].GetIntOr(FilesForOS::kOsId, 0), 1);
        std::vector<BinaryV11> media;
        oses[0].GetObjectList(FilesForOS::kMediaFiles, media);
        std::vector<std::string> paths;
        for (const BinaryV11& m : media) {
            paths.push_back(m.GetStringOr(BinaryV11::kPath));
        }
        // OS 1 no longer lists b.dll or c.dll locally, so both are candidates for deletion. The
        // rule takes b.dll off because OS 3 lists it, while no local list names c.dll, so it goes
        // either way.
        EXPECT_EQ(paths, skipRetain ? (std::vector<std::string>{"b.dll", "c.dll"})
                                    : (std::vector<std::string>{"c.dll"}))
            << skipRetain;
    }
}

}  // namespace
