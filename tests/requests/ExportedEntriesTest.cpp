// The entry points as the shared library exports them, read with nm -D: the network and
// maintenance entries under their bare C names, the helpers with their C++ signatures.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/support/Process.h"

using namespace testsupport;

namespace {

// The defined dynamic symbols of the library, by name, with their nm type letter.
std::set<std::string> DynamicSymbols(bool demangle) {
    const auto nm = RunShell(std::string("nm -D --defined-only ") + (demangle ? "-C " : "") + "'" +
                             std::string(UPD_LIBRARY) + "' | cut -d' ' -f2-");
    EXPECT_EQ(nm.exitCode, 0) << nm.output;
    std::set<std::string> symbols;
    std::istringstream lines(nm.output);
    std::string line;
    while (std::getline(lines, line)) symbols.insert(line);
    return symbols;
}

TEST(ExportedEntries, NetworkAndMaintenanceEntriesHaveCLinkage) {
    const auto symbols = DynamicSymbols(false);
    for (const char* name :
         {"RemoteSPUpdateMessageHandler", "SyncCacheAndDB", "SyncCacheAndDB_2", "SyncCacheAndUA",
          "UpdateBaselineStatus", "UpdateBaselineStatusForAppType", "UpdateBaselineStatusForClient",
          "UpdateBaselineStatusForUA", "DBConnPoolDisconnectAll"})
        EXPECT_TRUE(symbols.count(std::string("T ") + name)) << name << " as a bare text symbol";
}

TEST(ExportedEntries, HelpersKeepTheirCppSignatures) {
    const auto symbols = DynamicSymbols(true);
    for (const char* signature :
         {"fnConvertCache(bool, bool, bool)", "CheckUpdateFlag(char const*)", "IsNewDownloadUsed()",
          "GetHavrelCacheDir(std::__cxx11::basic_string<char, std::char_traits<char>, "
          "std::allocator<char> >&, DBtran*)",
          "LocalAUJobReqHandler(CQdNetwork*, unsigned long)",
          "GetStagingCachePath(std::__cxx11::basic_string<char, std::char_traits<char>, "
          "std::allocator<char> >&, EvDebug&)",
          "CQDPatchesUpdateDBServer::CQDPatchesUpdateDBServer()",
          "CQDPatchesUpdateDBServer::GetFolderStructFromCache(QDInstallCommonUtils::IFolderStruct*&"
          ", "
          "_SPVersion*)",
          "nPatchDownload::IComponentsRetrieval::ConstructFolderStructObjects(nPatchDownload::"
          "tFolderStructParam&, QDInstallCommonUtils::IFolderStruct*&, "
          "nPatchDownload::IPatchEvent&)"})
        EXPECT_TRUE(symbols.count(std::string("T ") + signature)) << signature;
    for (const char* name : {"T RemoteSPUpdateMessageHandler", "T SyncCacheAndUA"})
        EXPECT_TRUE(symbols.count(name)) << name << " has no C++ signature";
}

}  // namespace

namespace {

// The job-status functions keep their C++ signatures; other libraries of the suite call them.
TEST(ExportedEntries, JobStatusFunctionsAreExported) {
    const auto symbols = DynamicSymbols(true);
    for (const std::string name :
         {"fnHVUpdateDBJMStatusNew(long long, EvMessageContainer, int, ",
          "fnHvUpdateDBJMStatusNewWrapperForInstallUpdates(long long, int, int, ",
          "fnHVUpdateDBJMStatus(int, int, int, "}) {
        bool found = false;
        for (const auto& symbol : symbols) found = found || symbol.rfind("T " + name, 0) == 0;
        EXPECT_TRUE(found) << name;
    }
}

}  // namespace
