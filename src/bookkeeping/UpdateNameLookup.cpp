// The names of updates: a list of update numbers rewritten so that each number carries the name
// it was given in the update information (PatchINI) in front of it.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/db/DBStatus.h"
#include "platform/log/EvDebug.h"
#include "src/db/tables/PatchINI.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// Pieces of the list are read as at most this many characters.
constexpr std::size_t kMaxPieceLength = 99;

// The decimal number a piece starts with; 0 when it starts with none, clamped to int.
int PieceNumber(const std::string& piece) {
    errno = 0;
    const long value = std::strtol(piece.c_str(), nullptr, 10);
    if (errno == ERANGE || value > INT_MAX)
        return value > 0 ? INT_MAX : 0;
    if (value < INT_MIN)
        return 0;
    return static_cast<int>(value);
}

bool IsNoneText(const std::string& text) {
    if (text.size() != 4)
        return false;
    static const char kNone[] = "none";
    for (std::size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != kNone[i])
            return false;
    return true;
}

// The lines of the lookup carry the name they always carried.
constexpr const char* kFunction = "[LookupUpdateNames]";

// The name PatchINI gives the update `number` of the release and OS; empty when it has none, or
// when it cannot be read (logged: the cursor's open and its fetch fail apart).
std::string AliasOfUpdate(EvDebug& log, long job, int number, int releaseId, int osId,
                          DBtran* tran) {
    PatchINI statement(tran);
    statement.setWhere("PatchId = %d  AND ReleaseId =%d  AND OSId =%d", number, releaseId, osId);
    const int opened = statement.openCursor();
    if (opened == platform::db::DB_NODATA) {
        log.DebugLvl(kFunction, 1, job, "openCursor for PatchINI returned DB_NODATA.");
        return {};
    }
    if (opened != platform::db::DB_SUCCESS) {
        log.DebugLvl(kFunction, 0, job,
                     "OpenCursor for PatchINI failed for updateid [%d]. Error [%s]", number,
                     statement.getErrorStr(opened).c_str());
        return {};
    }
    const int fetched = statement.fetchCursor(false);
    statement.closeCursor();
    if (fetched == platform::db::DB_NODATA)
        return {};
    if (fetched != platform::db::DB_SUCCESS) {
        log.DebugLvl(kFunction, 0, job, "fetch cursor for PatchINI table for updateid[%d]", number);
        return {};
    }
    std::string alias = statement.getDataPtr()->AliasName;
    if (alias.empty())
        log.DebugLvl(kFunction, 1, job, "WideCharToMultiByte failed for pdataPtr->Name");
    return alias;
}

}  // namespace

void CQDPatchesUpdateDBServer::LookupUpdateNames(std::string& list, int releaseId, int osId) {
    LookupUpdateNames(list, releaseId, osId, nullptr);
}

void CQDPatchesUpdateDBServer::LookupUpdateNames(std::string& list, int releaseId, int osId,
                                                 DBtran* tran) {
    const long job = static_cast<long>(m_jobId);
    std::string result;
    bool first = true;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::size_t end = comma == std::string::npos ? list.size() : comma;
        if (end > start) {
            const std::string piece = list.substr(start, std::min(end - start, kMaxPieceLength));
            if (!first)
                result += ",";
            first = false;
            const int number = PieceNumber(piece);
            std::string alias;
            if (number > 0)
                alias = AliasOfUpdate(m_log, job, number, releaseId, osId, tran);
            if (alias.empty()) {
                result += piece;
            } else {
                if (!IsNoneText(alias))
                    result += alias;
                result += "(" + piece + ")";
            }
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    list = result;
}
