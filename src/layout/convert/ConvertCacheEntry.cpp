// The entry of the conversion behind the update server's ConvertCache, and the exported run with a
// report for the host.
#include "platform/log/EvDebug.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/layout/convert/CacheConverter.h"
#include "src/layout/convert/ConversionReport.h"
#include "src/server/CacheConversionHook.h"
#include "src/server/QDPatchesUpdateDBServer.h"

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
