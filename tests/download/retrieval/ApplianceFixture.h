// The appliance tests' fixture: a download site the sample generator writes with its appliance
// folder (and the complete cache of its component types), a job of one side for the component
// types, and a domain whose appliance clients run the Windows Server 2019 and SQL Server 2019
// editions and the generator's first Unix appliance OS.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "platform/log/EvDebug.h"
#include "tests/download/retrieval/DownloadJobFixture.h"

namespace appliancetest {

using namespace nPatchDownload;
using namespace downloadjobtest;

// The download job with the appliance half of its fetch open to the tests, so that a case about
// appliance files leaves the component types' fetch out.
class ApplianceFetchJob : public CSoftwareDownloadJob {
  public:
    using CSoftwareDownloadJob::CSoftwareDownloadJob;
    using CSoftwareRetrieval::getOSAppliancePatches;
};

class ApplianceFixture : public DownloadJobTest {
  protected:
    void SetUp() override {
        DownloadJobTest::SetUp();
        if (HasFatalFailure())
            return;
        m_siteAppliance = true;
        ASSERT_NO_FATAL_FAILURE(Generate(m_cache, true, 256));
        // One side of the component types keeps their part of the check short.
        m_request = {{m_request.begin()->first, {3}}};
        m_unixOS = samplecache::OSName(16);
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'Install "
            "Directory', '" +
            home().path().string() + "')");
        Exec(
            "INSERT INTO simClientApplianceOS (clientId, OSNameVersion, MainOSType) VALUES (6, "
            "'Windows Server 2019', 2), (6, 'SQL Server 2019', 1), (7, '" +
            m_unixOS + "', 0)");
    }

    std::string Cached(const std::string& relative) const {
        return m_cache + "/QDAppliance/" + relative;
    }
    std::string Published(const std::string& relative) const {
        return m_site + "/QDAppliance/" + relative;
    }

    // A job with the appliance patches, initialised.
    std::unique_ptr<Run> ApplianceJob(const Source& source) {
        auto run = Job(source);
        run->job->EnableAppliancePatches();
        EXPECT_EQ(run->job->Initialize(), 0u);
        return run;
    }
    // The same as an ApplianceFetchJob.
    std::unique_ptr<Run> ApplianceFetchRun(const Source& source) {
        m_policy.SetJobKind(source.copy ? CPolicyProvider::kCopyJob : 1);
        m_policy.SetCandidateVersion(m_request.begin()->first);
        auto run = std::make_unique<Run>(&m_sink);
        int status = 0;
        run->job = std::make_unique<ApplianceFetchJob>(m_job, m_sink, *m_manager, m_policy,
                                                       m_dependencies, run->checkPool, run->getPool,
                                                       *source.access, m_request, status);
        run->job->EnableAppliancePatches();
        EXPECT_EQ(run->job->Initialize(), 0u);
        return run;
    }
    static ApplianceFetchJob& FetchJob(Run& run) {
        return static_cast<ApplianceFetchJob&>(*run.job);
    }
    // What the site's Windows configuration lists for the editions named, as the check lists it.
    tApplianceFilesMap Listed(const std::set<std::string>& windowsNames,
                              const std::set<std::string>& sqlNames) {
        tApplianceFilesMap listed;
        EvDebug log;
        EXPECT_EQ(CSoftwareRetrieval::getPatchFilesList(Published("QDApplianceConfig_Windows.xml"),
                                                        windowsNames, sqlNames, listed,
                                                        m_request.begin()->first, log, false),
                  0u);
        return listed;
    }

    uint32_t CheckAll(CSoftwareDownloadJob& job, tApplianceFilesMap& appliance) {
        for (auto* entries : {&m_packages, &m_cuPacks, &m_updates}) entries->clear();
        appliance.clear();
        tRetrievalEntries fourth;
        return job.CalculatePendingIncrementalFiles(m_packages, m_cuPacks, m_updates, fourth,
                                                    appliance);
    }

    // The pending files by side's OS and list.
    using tByList = std::map<std::pair<int, std::string>, std::set<std::string>>;
    static tByList Pending(const tApplianceFilesMap& appliance) {
        tByList pending;
        for (const auto& [side, info] : appliance)
            for (const auto& [list, entry] : info.files)
                for (const auto& file : entry.pendingFiles)
                    pending[{side.osId, list}].insert(
                        file.GetStringOr(UpdatePatches::BinaryV11::kPath));
        return pending;
    }

    tByList Expected() const {
        tByList expected;
        for (const char* name : {"Base", "FileSystemCore", "FileSystem", "MediaAgent"}) {
            expected[{3, "Windows Server 2019"}].insert(std::string("QDAppliance/Windows/") + name +
                                                        ".msi");
            expected[{16, m_unixOS}].insert("QDAppliance/Unix/" + m_unixOS + "/" + name + ".rpm");
        }
        expected[{3, "SQL Server 2019"}] = {"QDAppliance/MSSQL\\SQLServerPatch.msp"};
        return expected;
    }

    static void Replace(const std::string& file, const std::string& from, const std::string& to) {
        std::stringstream text;
        text << std::ifstream(file).rdbuf();
        std::string content = text.str();
        const size_t at = content.find(from);
        ASSERT_NE(at, std::string::npos) << from << " in " << file;
        content.replace(at, from.size(), to);
        std::ofstream(file, std::ios::trunc) << content;
    }

    // The recorded log, for failure messages.
    std::string LogText() const {
        std::string text;
        for (const std::string& line : m_log.Lines()) text += line + "\n";
        return text;
    }

    std::string m_unixOS;
};

}  // namespace appliancetest
