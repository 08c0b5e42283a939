// The entry of the conversion behind the update server's ConvertCache, and the exported run with a
// report for the host.
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/log/EvDebug.h"
#include "platform/log/FailureStep.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/layout/convert/CacheConverter.h"
#include "src/layout/convert/ConversionReport.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/ServerSettings.h"
#include "src/server/hooks/CacheConversionHook.h"
#include "src/shared/locks/CacheWriterLock.h"

namespace upd::layout::convert {

namespace {

bool ConvertWithServer(CQDPatchesUpdateDBServer& server, bool a, bool b, bool c, bool d,
                       std::set<int>* osIds) {
    CacheConverter converter(server, nullptr);
    return converter.ConvertCache(a, b, c, d, osIds);
}

}  // namespace

CacheConverter::CacheConverter(CQDPatchesUpdateDBServer& server, ConversionReport* report)
    : m_server(server), m_report(report) {}

EvDebug& CacheConverter::Log() {
    return m_server.getEventLog();
}

long CacheConverter::JobId() const {
    return static_cast<long>(m_server.GetJobId());
}

bool CacheConverter::DryRun() const {
    return m_report != nullptr && m_report->DryRun();
}

bool CacheConverter::ConvertCache(bool a, bool b, bool c, bool d, std::set<int>* osIds) {
    // One run that writes the cache at a time (a conversion, a download, a synchronisation); a
    // dry run changes nothing and needs no lock. Without a cache folder there is nothing to
    // convert and nothing another run could be working on: the conversion finds no old layout
    // and answers so, without a lock (whose file would have no folder to live in).
    std::optional<upd::shared::CacheWriterLock> lock;
    std::string cacheDir;
    const bool located = GetHavrelCacheDir(cacheDir, nullptr) && !cacheDir.empty();
    if (located && m_report != nullptr)
        m_report->SetCacheFolder(cacheDir);
    struct stat folder {};
    if (located && ::stat(cacheDir.c_str(), &folder) != 0 && errno == ENOENT) {
        Log().DebugLvl("ConvertCache", 1,
                       "The cache folder [%s] does not exist: nothing to convert",
                       cacheDir.c_str());
    } else if (!DryRun() && located) {
        platform::log::FailureStep step;
        lock.emplace(cacheDir, "a conversion");
        if (!lock->Held()) {
            Log().DebugLvl("ConvertCache", 0,
                           "Not converting now: %s (one run at a time changes a cache)",
                           lock->Refusal().c_str());
            if (m_report != nullptr)
                m_report->Skipped(cacheDir, "not converted now: " + lock->Refusal() +
                                                " (one run at a time changes a cache)");
            step.Failed();
            return false;
        }
    }
    if (upd::db::GetIsUsingNewDownload()) {
        std::set<int> staging;
        GetOSIdsInStaging(staging);
        return TransitToNewDownload(staging, true, false);
    }
    Log().DebugLvl("ConvertCache", 1, "Use legacy convert cache");
    return ConvertCache_Old(a, b, c, d, osIds);
}

void RegisterCacheConversion() {
    upd::server::SetCacheConversionHook(&ConvertWithServer);
}

bool ConvertCentralCache(ConversionReport& report) {
    bool ok = false;
    {
        CQDPatchesUpdateDBServer server;
        CacheConverter converter(server, &report);
        ok = converter.ConvertCache(true, false, false, false, nullptr);
    }
    report.finished = true;
    return ok;
}

}  // namespace upd::layout::convert
