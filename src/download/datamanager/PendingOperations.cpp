// Operations whose bodies are still being written: each logs that it is not available yet and
// answers failure, never success.
#include "platform/base/PatchStatus.h"
#include "platform/log/EvDebug.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {
namespace {
// Logs under the operation's own name and returns PATCH_STATUS_FAILED, so that a caller which
// tests the status stops there. The operations below leave their parameters unnamed and write none
// of their output references: whatever the caller had in them before the call is still there
// afterwards and must not be read as a result.
uint32_t NotYet(IPatchEvent& sink, const char* fn) {
    sink.Debug(fn, "Not available in this build");
    return PATCH_STATUS_FAILED;
}
}  // namespace

// This and GetCUFilesList belong to CPatchDataManager, the others here to CPatchDataManagerHV;
// both classes log through an m_sink. Neither pointer is dereferenced, so null does no harm in
// either.
uint32_t CPatchDataManager::GetAllCUPacksList(const std::string&, const FullVersion&,
                                              tUpdatePackSet*, std::string*) {
    return NotYet(m_sink, "GetAllCUPacksList");
}
uint32_t CPatchDataManager::GetCUFilesList(const std::string&, const std::string&, int,
                                           std::vector<UpdatePatches::BinaryV11>&, std::set<int>) {
    return NotYet(m_sink, "GetCUFilesList");
}
uint32_t CPatchDataManagerHV::GetAllUpdatesList(const std::string&, uint64_t, uint64_t&,
                                                const FullVersion&, bool) {
    return NotYet(m_sink, "GetAllUpdatesList");
}
uint32_t CPatchDataManagerHV::GetUpdatesList(int, std::vector<UpdatePatches::BinaryV11>&,
                                             std::set<int>) {
    return NotYet(m_sink, "GetUpdatesList");
}
// The bool stays as the caller set it, so finding false there after the call does not mean that
// the update is missing; only the returned status counts.
uint32_t CPatchDataManagerHV::IsUpdateExistingInDB(const std::string&, const FullVersion&, bool&,
                                                   int) {
    return NotYet(m_sink, "IsUpdateExistingInDB");
}
// The result type is bool, so the status from NotYet is dropped and false stands for the failure.
bool CPatchDataManagerHV::PopulateBianrySetIdToNewUpdateOSIdMap() {
    NotYet(m_sink, "PopulateBianrySetIdToNewUpdateOSIdMap");
    return false;
}
uint32_t CPatchDataManagerHV::queryClientVersion(int, FullVersion&) {
    return NotYet(m_sink, "queryClientVersion");
}
// A set that is empty after this call is merely one that was passed in empty: the failure status,
// not the set's size, is the answer.
uint32_t CPatchDataManagerHV::GetAllowedSPs(std::set<tRetrievalSide>&) {
    return NotYet(m_sink, "GetAllowedSPs");
}
uint32_t CPatchDataManagerHV::GetLatestServicePackOnDownloadCenter(FullVersion&, FullVersion&,
                                                                   uint64_t, int) {
    return NotYet(m_sink, "GetLatestServicePackOnDownloadCenter");
}
uint32_t CPatchDataManagerHV::GetSidesAlreadyExistInDB(std::set<tRetrievalSide>&) {
    return NotYet(m_sink, "GetSidesAlreadyExistInDB");
}
uint32_t CPatchDataManagerHV::GetDVDVersionByMaxMediaTransId(int, uint64_t, FullVersion&) {
    return NotYet(m_sink, "GetDVDVersionByMaxMediaTransId");
}
uint32_t CPatchDataManagerHV::GetLatestDVDForSP(const std::string&, FullVersion&) {
    return NotYet(m_sink, "GetLatestDVDForSP");
}
uint32_t CPatchDataManagerHV::UpdateDVDInfoTable(const std::string&, bool) {
    return NotYet(m_sink, "UpdateDVDInfoTable");
}
uint32_t CPatchDataManagerHV::UpdateSPVersionInfo(const std::string&, const std::string&,
                                                  FullVersion&, int&, int&, bool) {
    return NotYet(m_sink, "UpdateSPVersionInfo");
}
uint32_t CPatchDataManagerHV::getSPVersionId(const FullVersion&, int&) {
    return NotYet(m_sink, "getSPVersionId");
}
uint32_t CPatchDataManagerHV::GetBaseFolder(std::string&) {
    return NotYet(m_sink, "GetBaseFolder");
}
// Logs to the EvDebug passed in rather than to m_sink, so it does not go through NotYet, which
// takes an IPatchEvent. The result is int where most operations here return uint32_t, hence the
// cast; a comparison with PATCH_STATUS_FAILED needs the same cast.
int CPatchDataManagerHV::GetSPAdditionalDelayDays(EvDebug& log, int&) {
    log.DebugLvl("GetSPAdditionalDelayDays", 0, "Not available in this build");
    return static_cast<int>(PATCH_STATUS_FAILED);
}
uint32_t CPatchDataManagerHV::UpdateTableWithCU(const std::string&, bool) {
    return NotYet(m_sink, "UpdateTableWithCU");
}
uint32_t CPatchDataManagerHV::GetCUDetails(FullVersion&, int) {
    return NotYet(m_sink, "GetCUDetails");
}
uint32_t CPatchDataManagerHV::GetAllCUsInDB(const FullVersion&, tCUMap&) {
    return NotYet(m_sink, "GetAllCUsInDB");
}
uint32_t CPatchDataManagerHV::GetDanglingCUsInDB(const FullVersion&, const std::string&,
                                                 std::set<unsigned int>&, int) {
    return NotYet(m_sink, "GetDanglingCUsInDB");
}

}  // namespace nPatchDownload
