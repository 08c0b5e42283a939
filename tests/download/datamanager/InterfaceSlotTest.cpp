// The patch data manager's operations occupy the virtual-function slots a host's download engine
// calls: operation N in slot N - 1, in the documented order, with the destructor after the last.
// The slots are read from the pointers to members (on this ABI a virtual member's pointer holds
// 1 + its byte offset in the virtual table), and a recording manager then checks that a call
// through each slot of a hand-made table of the documented order reaches that operation.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "src/download/datamanager/IPatchDataManager.h"

namespace {

using nPatchDownload::CMediaConfiguration;
using nPatchDownload::IPatchDataManager;
using nPatchDownload::tRetrievalSide;
using StringSet = std::set<std::string>;

// The slot a pointer to a virtual member designates; -1 for a non-virtual one.
template <typename Member>
long SlotOf(Member member) {
    // A virtual member's pointer can be read this way only if it is two words: the function
    // pointer or offset, then an adjustment of the object's address. Where the layout has another
    // size, the build stops here, since the copy below would otherwise fill raw with something
    // else.
    static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t), "Itanium member pointers");
    // Only raw[0] is examined. raw[1], the adjustment, is there so that the whole member pointer
    // fits.
    std::ptrdiff_t raw[2];
    // The bytes are copied because no cast turns a member pointer into integers, and reading it
    // through another pointer type would be undefined behaviour.
    std::memcpy(raw, &member, sizeof raw);
    // The low bit tells the two kinds apart: 1 + a multiple of the pointer size is odd, while a
    // non-virtual member's pointer holds a plain function address, which is even here. The -1 can
    // match no row, as the numbers start at 1 and the lowest slot expected is 0.
    if ((raw[0] & 1) == 0)
        return -1;
    // Removing the 1 leaves the byte offset, and dividing by the entry size gives the slot. With
    // 8-byte pointers, the third virtual function has offset 16, so raw[0] is 17 and (17 - 1) / 8
    // = 2. The size is cast to a signed type to keep the whole division signed.
    return static_cast<long>((raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

// Number counts from 1 as the documented order does, slot counts from 0 as SlotOf returns it; the
// test below bridges the two with number - 1. The name serves only the failure message.
struct SlotRow {
    int number;
    const char* name;
    long slot;
};

// Works on the interface type alone, with no object and no call, so it also covers operations 8
// and 11, which the call test does not reach through the table.
TEST(PatchDataManagerInterface, EveryOperationSitsInItsDocumentedSlot) {
    using I = IPatchDataManager;
    // Both DoAppliancePatchCommit overloads need a static_cast to their exact signature, because
    // the bare name is ambiguous as a template argument. They hold separate slots, so their order
    // matters as much as that of any other two operations.
    const SlotRow rows[] = {
        {1, "GetStringVal", SlotOf(&I::GetStringVal)},
        {2, "GetDWORDVal", SlotOf(&I::GetDWORDVal)},
        {3, "QueryDownloadConfigs", SlotOf(&I::QueryDownloadConfigs)},
        {4, "StoreUpdatesInfo", SlotOf(&I::StoreUpdatesInfo)},
        {5, "GetLatestServicePackOnDownloadCenter",
         SlotOf(&I::GetLatestServicePackOnDownloadCenter)},
        {6, "GetHavrelInstalledVersion", SlotOf(&I::GetHavrelInstalledVersion)},
        {7, "GetAllUpdatesList", SlotOf(&I::GetAllUpdatesList)},
        {8, "GetUpdatesList", SlotOf(&I::GetUpdatesList)},
        {9, "GetAllCUPacksList", SlotOf(&I::GetAllCUPacksList)},
        {10, "GetAllowedSPs", SlotOf(&I::GetAllowedSPs)},
        {11, "GetCUFilesList", SlotOf(&I::GetCUFilesList)},
        {12, "UpdateTableWithCU", SlotOf(&I::UpdateTableWithCU)},
        {13, "GetSWCacheRoot", SlotOf(&I::GetSWCacheRoot)},
        {14, "StoreDVDInfo", SlotOf(&I::StoreDVDInfo)},
        {15, "UpdateSPVersionInfo", SlotOf(&I::UpdateSPVersionInfo)},
        {16, "GetClientReleaseBuildId", SlotOf(&I::GetClientReleaseBuildId)},
        {17, "UpdateDVDInfoTable", SlotOf(&I::UpdateDVDInfoTable)},
        {18, "GetCurrentActiveCacheVersion", SlotOf(&I::GetCurrentActiveCacheVersion)},
        {19, "GetBaseFolder", SlotOf(&I::GetBaseFolder)},
        {20, "IsUpdateExistingInDB", SlotOf(&I::IsUpdateExistingInDB)},
        {21, "GetDVDVersionByMaxMediaTransId", SlotOf(&I::GetDVDVersionByMaxMediaTransId)},
        {22, "GetSidesAlreadyExistInDB", SlotOf(&I::GetSidesAlreadyExistInDB)},
        {23, "HasApplianceClient", SlotOf(&I::HasApplianceClient)},
        {24, "GetCUDetails", SlotOf(&I::GetCUDetails)},
        {25, "GetAllCUsInDB", SlotOf(&I::GetAllCUsInDB)},
        {26, "GetDanglingCUsInDB", SlotOf(&I::GetDanglingCUsInDB)},
        {27, "DoAppliancePatchCommit(file)",
         SlotOf(static_cast<uint32_t (I::*)(const std::string&)>(&I::DoAppliancePatchCommit))},
        {28, "DoAppliancePatchCommit(file, windows, mssql)",
         SlotOf(
             static_cast<uint32_t (I::*)(const std::string&, const StringSet&, const StringSet&)>(
                 &I::DoAppliancePatchCommit))},
        {29, "GetLatestDVDForSP", SlotOf(&I::GetLatestDVDForSP)},
        {30, "SetWinMediaFilesToDel", SlotOf(&I::SetWinMediaFilesToDel)},
        {31, "GetRCSyncStatus", SlotOf(&I::GetRCSyncStatus)},
        {32, "SetRCSyncStatus", SlotOf(&I::SetRCSyncStatus)},
        {33, "GetUnixApplFiles", SlotOf(&I::GetUnixApplFiles)},
    };
    // Catches a row lost or added by mistake before the loop runs. A new operation needs a row and
    // a new count here, an override in RecordingManager, and a call and the new upper bound in the
    // test below.
    ASSERT_EQ(std::size(rows), 33u);
    // An operation inserted in the middle of the interface moves every later one by a slot, so a
    // run of failures usually points to its first name as the place of the change.
    for (const SlotRow& row : rows) EXPECT_EQ(row.slot, row.number - 1) << row.name;
}

// A manager that records the number of each operation called.
class RecordingManager : public IPatchDataManager {
  public:
    // Numbers in the order the calls arrived. It is public because the test compares the whole
    // sequence, which shows a wrong target, a missing call and a repeated one alike.
    std::vector<int> calls;

    // The overrides read and write none of their arguments, so references come back unchanged and
    // null pointers are harmless. The override keyword makes a signature changed in the interface
    // fail to compile here, where it would otherwise declare an unrelated function.
    uint32_t GetStringVal(const std::string&, const std::string&, std::string&) override {
        return Record(1);
    }
    uint32_t GetDWORDVal(const std::string&, const std::string&, uint32_t&) override {
        return Record(2);
    }
    uint32_t QueryDownloadConfigs(CMediaConfiguration&, CMediaConfiguration&) override {
        return Record(3);
    }
    uint32_t StoreUpdatesInfo(int, const std::string&, uint64_t) override { return Record(4); }
    uint32_t GetLatestServicePackOnDownloadCenter(FullVersion&, FullVersion&, uint64_t,
                                                  int) override {
        return Record(5);
    }
    uint32_t GetHavrelInstalledVersion(FullVersion&) override { return Record(6); }
    uint32_t GetAllUpdatesList(const std::string&, uint64_t, uint64_t&, const FullVersion&,
                               bool) override {
        return Record(7);
    }
    // The set is passed by value, here and in GetCUFilesList; that is why the test calls these two
    // by name.
    uint32_t GetUpdatesList(int, std::vector<UpdatePatches::BinaryV11>&, std::set<int>) override {
        return Record(8);
    }
    uint32_t GetAllCUPacksList(const std::string&, const FullVersion&, tUpdatePackSet*,
                               std::string*) override {
        return Record(9);
    }
    uint32_t GetAllowedSPs(std::set<tRetrievalSide>&) override { return Record(10); }
    uint32_t GetCUFilesList(const std::string&, const std::string&, int,
                            std::vector<UpdatePatches::BinaryV11>&, std::set<int>) override {
        return Record(11);
    }
    uint32_t UpdateTableWithCU(const std::string&, bool) override { return Record(12); }
    uint32_t GetSWCacheRoot(std::string&) override { return Record(13); }
    uint32_t StoreDVDInfo(std::string&) override { return Record(14); }
    uint32_t UpdateSPVersionInfo(const std::string&, const std::string&, FullVersion&, int&, int&,
                                 bool) override {
        return Record(15);
    }
    uint32_t GetClientReleaseBuildId(int, int&, std::string&) override { return Record(16); }
    uint32_t UpdateDVDInfoTable(const std::string&, bool) override { return Record(17); }
    uint32_t GetCurrentActiveCacheVersion(FullVersion&) override { return Record(18); }
    uint32_t GetBaseFolder(std::string&) override { return Record(19); }
    uint32_t IsUpdateExistingInDB(const std::string&, const FullVersion&, bool&, int) override {
        return Record(20);
    }
    uint32_t GetDVDVersionByMaxMediaTransId(int, uint64_t, FullVersion&) override {
        return Record(21);
    }
    uint32_t GetSidesAlreadyExistInDB(std::set<tRetrievalSide>&) override { return Record(22); }
    uint32_t HasApplianceClient(bool&, StringSet&, StringSet&) override { return Record(23); }
    uint32_t GetCUDetails(FullVersion&, int) override { return Record(24); }
    uint32_t GetAllCUsInDB(const FullVersion&, tCUMap&) override { return Record(25); }
    uint32_t GetDanglingCUsInDB(const FullVersion&, const std::string&, std::set<unsigned int>&,
                                int) override {
        return Record(26);
    }
    // The overloads share a name but record different numbers, so a swap of their two slots shows
    // up as 28 before 27.
    uint32_t DoAppliancePatchCommit(const std::string&) override { return Record(27); }
    uint32_t DoAppliancePatchCommit(const std::string&, const StringSet&,
                                    const StringSet&) override {
        return Record(28);
    }
    uint32_t GetLatestDVDForSP(const std::string&, FullVersion&) override { return Record(29); }
    // This operation and GetUnixApplFiles return nothing, so the number is dropped and the entry
    // in calls is the only trace.
    void SetWinMediaFilesToDel(StringSet&, StringSet&) override { Record(30); }
    uint32_t GetRCSyncStatus(int, int, int&, int&) override { return Record(31); }
    uint32_t SetRCSyncStatus(int, int, int*, int*) override { return Record(32); }
    void GetUnixApplFiles(UpdatePatches::ApplianceFilesInfo*) override { Record(33); }

  private:
    // The number is returned merely to satisfy the signatures; the test ignores it and relies on
    // calls.
    uint32_t Record(int number) {
        calls.push_back(number);
        return static_cast<uint32_t>(number);
    }
};

// What a host compiled against the documented order holds: a table of entries, each called with
// the object. Slots are called with the arguments of the documented signature of that slot.
TEST(PatchDataManagerInterface, ACallThroughSlotNReachesOperationN) {
    RecordingManager manager;
    IPatchDataManager& base = manager;
    // On this ABI the object begins with the pointer to its virtual table, so reading one pointer
    // from its start yields the entry array. The table belongs to the dynamic type, so its entries
    // lead to RecordingManager's overrides even though the address is taken through the base.
    void** table = *reinterpret_cast<void***>(&base);

    // The values below carry no meaning, as the recorder ignores them. They exist because
    // reference parameters need live objects of the right type, which is also why one string can
    // fill several parameters at once.
    std::string text;
    uint32_t number = 0;
    CMediaConfiguration a, b;
    FullVersion v, w;
    uint64_t count = 0;
    std::vector<UpdatePatches::BinaryV11> files;
    std::set<tRetrievalSide> sides;
    int i = 0, j = 0;
    bool flag = false;
    StringSet s1, s2;
    IPatchDataManager::tCUMap cus;
    std::set<unsigned int> numbers;
    UpdatePatches::ApplianceFilesInfo appliance;
    using Self = IPatchDataManager*;
    // Turns the documented number into an index: slot(7) is table[6]. An entry is called as a
    // plain function whose first parameter is the object, since this ABI passes it as a hidden
    // leading argument; hence Self at the head of each cast.
    auto slot = [table](int n) { return table[n - 1]; };

    // Each cast spells the documented signature of that slot, as a host's header would.
    reinterpret_cast<uint32_t (*)(Self, const std::string&, const std::string&, std::string&)>(
        slot(1))(&base, text, text, text);
    // The calls must stay in ascending order, because the final comparison checks position as well
    // as number.
    reinterpret_cast<uint32_t (*)(Self, const std::string&, const std::string&, uint32_t&)>(
        slot(2))(&base, text, text, number);
    reinterpret_cast<uint32_t (*)(Self, CMediaConfiguration&, CMediaConfiguration&)>(slot(3))(&base,
                                                                                              a, b);
    reinterpret_cast<uint32_t (*)(Self, int, const std::string&, uint64_t)>(slot(4))(&base, 1, text,
                                                                                     2);
    reinterpret_cast<uint32_t (*)(Self, FullVersion&, FullVersion&, uint64_t, int)>(slot(5))(
        &base, v, w, 1, 2);
    reinterpret_cast<uint32_t (*)(Self, FullVersion&)>(slot(6))(&base, v);
    reinterpret_cast<uint32_t (*)(Self, const std::string&, uint64_t, uint64_t&, const FullVersion&,
                                  bool)>(slot(7))(&base, text, 1, count, v, true);
    manager.GetUpdatesList(1, files, {});  // by-value set: called directly, slot checked above
    reinterpret_cast<uint32_t (*)(Self, const std::string&, const FullVersion&,
                                  IPatchDataManager::tUpdatePackSet*, std::string*)>(slot(9))(
        &base, text, v, nullptr, nullptr);
    reinterpret_cast<uint32_t (*)(Self, std::set<tRetrievalSide>&)>(slot(10))(&base, sides);
    // Called by name for the same reason as operation 8. The call still has to be made here, or 11
    // would be missing from the recorded sequence.
    manager.GetCUFilesList(text, text, 1, files, {});
    reinterpret_cast<uint32_t (*)(Self, const std::string&, bool)>(slot(12))(&base, text, true);
    reinterpret_cast<uint32_t (*)(Self, std::string&)>(slot(13))(&base, text);
    reinterpret_cast<uint32_t (*)(Self, std::string&)>(slot(14))(&base, text);
    reinterpret_cast<uint32_t (*)(Self, const std::string&, const std::string&, FullVersion&, int&,
                                  int&, bool)>(slot(15))(&base, text, text, v, i, j, flag);
    reinterpret_cast<uint32_t (*)(Self, int, int&, std::string&)>(slot(16))(&base, 2, i, text);
    reinterpret_cast<uint32_t (*)(Self, const std::string&, bool)>(slot(17))(&base, text, flag);
    reinterpret_cast<uint32_t (*)(Self, FullVersion&)>(slot(18))(&base, v);
    reinterpret_cast<uint32_t (*)(Self, std::string&)>(slot(19))(&base, text);
    reinterpret_cast<uint32_t (*)(Self, const std::string&, const FullVersion&, bool&, int)>(
        slot(20))(&base, text, v, flag, 0);
    reinterpret_cast<uint32_t (*)(Self, int, uint64_t, FullVersion&)>(slot(21))(&base, 1, 2, v);
    reinterpret_cast<uint32_t (*)(Self, std::set<tRetrievalSide>&)>(slot(22))(&base, sides);
    reinterpret_cast<uint32_t (*)(Self, bool&, StringSet&, StringSet&)>(slot(23))(&base, flag, s1,
                                                                                  s2);
    reinterpret_cast<uint32_t (*)(Self, FullVersion&, int)>(slot(24))(&base, v, 3);
    reinterpret_cast<uint32_t (*)(Self, const FullVersion&, IPatchDataManager::tCUMap&)>(slot(25))(
        &base, v, cus);
    reinterpret_cast<uint32_t (*)(Self, const FullVersion&, const std::string&,
                                  std::set<unsigned int>&, int)>(slot(26))(&base, v, text, numbers,
                                                                           1);
    // A table entry has no name to resolve, so the slot alone decides which overload runs; the
    // cast only has to supply the matching arguments.
    reinterpret_cast<uint32_t (*)(Self, const std::string&)>(slot(27))(&base, text);
    reinterpret_cast<uint32_t (*)(Self, const std::string&, const StringSet&, const StringSet&)>(
        slot(28))(&base, text, s1, s2);
    reinterpret_cast<uint32_t (*)(Self, const std::string&, FullVersion&)>(slot(29))(&base, text,
                                                                                     v);
    reinterpret_cast<void (*)(Self, StringSet&, StringSet&)>(slot(30))(&base, s1, s2);
    reinterpret_cast<uint32_t (*)(Self, int, int, int&, int&)>(slot(31))(&base, 1, 2, i, j);
    // Slot 32 takes pointers where slot 31 takes references, so the two casts are not
    // interchangeable in source, and a null is possible here.
    reinterpret_cast<uint32_t (*)(Self, int, int, int*, int*)>(slot(32))(&base, 1, 2, &i, nullptr);
    reinterpret_cast<void (*)(Self, UpdatePatches::ApplianceFilesInfo*)>(slot(33))(&base,
                                                                                   &appliance);

    // If slots 5 and 6 were exchanged, calls would hold 6, 5 at those positions and differ from 5,
    // 6 here.
    std::vector<int> expected;
    for (int n = 1; n <= 33; ++n) expected.push_back(n);
    EXPECT_EQ(manager.calls, expected);
}

}  // namespace
