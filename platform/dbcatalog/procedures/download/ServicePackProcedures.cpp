// Service packs and install media as the download engine's data manager reads and records them
// (PatchSPVersion, PatchMediaInfo, PatchDVDInfo), and whether an update is known (PatchINI).
#include <cctype>

#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/common/ProcedureSupport.h"
#include "platform/dbcatalog/procedures/download/DownloadProcedures.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/version/SPVersion.h"

namespace platform::db::procedures {
namespace {

// The release number a release text starts with ("11.0.0" is 11); false when it has none.
bool ReleaseNumberOf(const std::string& text, int64_t* number) {
    std::size_t digits = 0;
    // At most nine digits are taken, which keeps std::stoll in range. A longer run fails the next
    // test, because the character after the ninth digit is not a dot.
    while (digits < text.size() && digits < 9 &&
           std::isdigit(static_cast<unsigned char>(text[digits]))) {
        ++digits;
    }
    // The number must end the text or be followed by a dot: "11" and "11.0.0" give 11, while "11a"
    // and "" are refused and leave the output untouched.
    if (digits == 0 || (digits < text.size() && text[digits] != '.'))
        return false;
    *number = std::stoll(text.substr(0, digits));
    return true;
}

// A service-pack text: "SP24a", "24a", "SP24a_100_R7", with an update-pack suffix ignored.
bool ParseSPText(const std::string& text, _SPVersion* sp) {
    std::string name = text;
    // The suffix is cut before parsing, so "SP24a_CU5" is read as "SP24a".
    const std::size_t pack = name.find("_CU");
    if (pack != std::string::npos)
        name.resize(pack);
    // A blank name, such as what remains of "_CU5", is refused here before SetFromName sees it.
    return name.find_first_not_of(" \t") != std::string::npos && sp->SetFromName(name);
}

// Finds or replaces the media record of one side, or removes it.
int RecordMedia(DBProcedureCall& call, const MediaSide& side, int64_t operation, int64_t flag,
                int64_t privateBuild) {
    // Removal looks the service pack up by all its numbers instead of calling FindOrAddSPVersion,
    // so removing media never creates a service-pack row. The PatchSPVersion row itself stays. The
    // release id is bound twice, once for the media row and once for the subquery.
    if (operation == 0) {
        return Exec(
            call,
            "DELETE FROM PatchMediaInfo WHERE ReleaseId = ? AND OSId = ? AND SPVersionId "
            "IN (SELECT id FROM PatchSPVersion WHERE ReleaseId = ? AND SPMajor = ? AND "
            "SPMinor = ? AND TransactionId = ? AND Revision = ? AND UPNumber = 0 AND "
            "OSId = 0)",
            {DBValue::Int(side.releaseId), DBValue::Int(side.osId), DBValue::Int(side.releaseId),
             DBValue::Int(side.major), DBValue::Int(side.minor), DBValue::Int(side.transactionId),
             DBValue::Int(side.revisionId)});
    }
    int64_t spId = 0;
    // The media row refers to the service pack by id, so that row must exist first. The empty name
    // means a row added here gets no friendly name.
    if (FindOrAddSPVersion(call, side.releaseId, side.major, side.minor, side.transactionId,
                           side.revisionId, "", &spId) != DB_SUCCESS) {
        return DB_ERROR;
    }
    const std::vector<DBValue> key = {DBValue::Int(side.releaseId), DBValue::Int(side.osId),
                                      DBValue::Int(spId)};
    const std::string where = " WHERE ReleaseId = ? AND OSId = ? AND SPVersionId = ?";
    std::vector<DBValue> params = {DBValue::Int(flag), DBValue::Int(privateBuild),
                                   DBValue::Int(NowSeconds())};
    // The SET values come first and the key last, matching the placeholder order of the UPDATE.
    params.insert(params.end(), key.begin(), key.end());
    long long changed = 0;
    if (Exec(call, "UPDATE PatchMediaInfo SET Status = ?, Flags = ?, modified = ?" + where, params,
             &changed) != DB_SUCCESS) {
        return DB_ERROR;
    }
    // One record is kept per release, OS and service pack: an existing one is updated in place,
    // and only a missing one leads to the INSERT.
    if (changed > 0)
        return DB_SUCCESS;
    // The INSERT names the key columns first, so the list is rebuilt in the opposite order from
    // the UPDATE.
    params = key;
    params.push_back(DBValue::Int(flag));
    params.push_back(DBValue::Int(privateBuild));
    params.push_back(DBValue::Int(NowSeconds()));
    return Exec(call,
                "INSERT INTO PatchMediaInfo (ReleaseId, OSId, SPVersionId, Status, Flags, "
                "modified, MediaPath) VALUES (?, ?, ?, ?, ?, ?, '')",
                params);
}

}  // namespace

// The name sits between the integers, so InputInts cannot read the whole list. Inputs 7 and 8 land
// in slots 6 and 7; they and the build in slot 1 must be present but do not affect the result.
int SimGetSPVersionId(DBProcedureCall& call) {
    std::vector<int64_t> in(8, 0);
    std::string name;
    for (std::size_t i = 0; i < 6; ++i) {
        if (!InputInt(call, i, &in[i]))
            return DB_ERROR;
    }
    if (!InputText(call, 6, &name) || !InputInt(call, 7, &in[6]) || !InputInt(call, 8, &in[7]))
        return DB_ERROR;
    int64_t id = 0;
    if (FindOrAddSPVersion(call, in[0], in[2], in[3], in[4], in[5], name, &id) != DB_SUCCESS)
        return DB_ERROR;
    call.rows.push_back({DBValue::Int(id)});
    return DB_SUCCESS;
}

// All five inputs must be readable or the call fails, though only the release text and the major
// number shape the result.
int FtpServicePackInfoSelectOps(DBProcedureCall& call) {
    int64_t option = 0;
    std::string releaseText;
    int64_t major = 0;
    int64_t unused = 0;
    int64_t option2 = 0;
    if (!InputInt(call, 0, &option) || !InputText(call, 1, &releaseText) ||
        !InputInt(call, 2, &major) || !InputInt(call, 3, &unused) || !InputInt(call, 4, &option2)) {
        return DB_ERROR;
    }
    int64_t release = 0;
    if (!ReleaseNumberOf(releaseText, &release))
        return Fail(call, "the release text [" + releaseText + "] names no release");
    DBRows rows;
    // Release ids run 5 above release numbers, so "11.0.0" selects ReleaseId 16. The LEFT JOIN
    // keeps service packs whose release is not in the catalogue, and their build then reads as
    // "BUILD0". The media count covers every operating system.
    if (Query(call,
              "SELECT S.SPMajor, S.SPMinor, S.ReleaseName, COALESCE(R.buildNum, 0), S.Flags, "
              "S.FriendlyName, S.TransactionId, S.Revision, (SELECT COUNT(*) FROM PatchMediaInfo "
              "M WHERE M.SPVersionId = S.id) FROM PatchSPVersion S LEFT JOIN simAllVeltraneRel R "
              "ON R.id = S.ReleaseId WHERE S.ReleaseId = ? AND S.UPNumber = 0 AND S.OSId = 0 AND "
              "S.SPMajor >= ? ORDER BY S.SPMajor DESC, S.SPMinor DESC, S.TransactionId DESC, "
              "S.Revision DESC, S.id DESC",
              {DBValue::Int(release + 5), DBValue::Int(major)}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    for (const auto& r : rows) {
        const _SPVersion sp(static_cast<int>(IntOf(r[0])), static_cast<int>(IntOf(r[1])));
        const std::string stored = TextOf(r[2]);
        // The cells must keep the column order the procedure promises, which differs from the
        // SELECT order. A row without a stored release name gets one derived from the id. Bit 2 of
        // Flags decides the shown column: Flags 3 gives 1, Flags 1 gives 0.
        call.rows.push_back({DBValue::Text(sp.ToStr(true)), DBValue::Int(IntOf(r[0])),
                             DBValue::Int(IntOf(r[1])),
                             DBValue::Text(stored.empty() ? ReleaseNameOf(release + 5) : stored),
                             DBValue::Text("BUILD" + std::to_string(IntOf(r[3]))), DBValue::Int(0),
                             DBValue::Int(IntOf(r[8]) > 0 ? 1 : 0), DBValue::Text(""),
                             DBValue::Int((IntOf(r[4]) & 2) ? 1 : 0), DBValue::Text(TextOf(r[5])),
                             DBValue::Int(IntOf(r[6])), DBValue::Int(IntOf(r[7]))});
    }
    return DB_SUCCESS;
}

// The update name is input 5, so the value after it goes to slot 5. Only the release id and the
// name reach the query; the other inputs just have to be present.
int PatchGetUpdateStatus(DBProcedureCall& call) {
    std::vector<int64_t> in(6, 0);
    std::string name;
    for (std::size_t i = 0; i < 5; ++i) {
        if (!InputInt(call, i, &in[i]))
            return DB_ERROR;
    }
    if (!InputText(call, 5, &name) || !InputInt(call, 6, &in[5]))
        return DB_ERROR;
    DBRows rows;
    if (Query(call, "SELECT COUNT(*) FROM PatchINI WHERE ReleaseId = ? AND PatchName = ?",
              {DBValue::Int(in[0]), DBValue::Text(name)}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    call.rows.push_back({DBValue::Int(rows.empty() ? 0 : IntOf(rows[0][0]))});
    return DB_SUCCESS;
}

// The build in slot 1 is read but not matched. Among media with the same transaction id the
// highest revision wins, and the later media record breaks a tie.
int PatchGetDVDStatus(DBProcedureCall& call) {
    std::vector<int64_t> in;
    if (!InputInts(call, 4, &in))
        return DB_ERROR;
    DBRows rows;
    if (Query(call,
              "SELECT S.SPMajor, S.SPMinor, S.Revision FROM PatchMediaInfo M JOIN PatchSPVersion "
              "S ON S.id = M.SPVersionId WHERE M.ReleaseId = ? AND M.OSId = ? AND "
              "S.TransactionId = ? ORDER BY S.Revision DESC, M.id DESC LIMIT 1",
              {DBValue::Int(in[0]), DBValue::Int(in[2]), DBValue::Int(in[3])},
              &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    // No match is a normal answer, told apart by the leading 0, so the caller still gets exactly
    // one row.
    if (rows.empty()) {
        call.rows.push_back({DBValue::Int(0), DBValue::Int(0), DBValue::Int(0), DBValue::Int(0)});
        return DB_SUCCESS;
    }
    call.rows.push_back({DBValue::Int(1), DBValue::Int(IntOf(rows[0][0])),
                         DBValue::Int(IntOf(rows[0][1])), DBValue::Int(IntOf(rows[0][2]))});
    return DB_SUCCESS;
}

// Only the major and minor numbers of the parsed text select media. A transaction or revision in
// it, as in "SP24a_100_R7", does not narrow the search, and neither does the release, which is
// taken from the row found.
int PatchGetLatestDVDForSP(DBProcedureCall& call) {
    std::string text;
    if (!InputText(call, 0, &text))
        return DB_ERROR;
    _SPVersion sp;
    if (!ParseSPText(text, &sp))
        return Fail(call, "[" + text + "] names no service pack");
    DBRows rows;
    if (Query(call,
              "SELECT S.ReleaseId, COALESCE(R.buildNum, 0), S.TransactionId, S.Revision FROM "
              "PatchMediaInfo M JOIN PatchSPVersion S ON S.id = M.SPVersionId LEFT JOIN "
              "simAllVeltraneRel R ON R.id = S.ReleaseId WHERE S.SPMajor = ? AND S.SPMinor = ? "
              "ORDER BY S.TransactionId DESC, S.Revision DESC, M.id DESC LIMIT 1",
              {DBValue::Int(sp.getMajorNum()), DBValue::Int(sp.getMinorNum())},
              &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    if (rows.empty())
        return DB_SUCCESS;
    FullVersion v;
    const int64_t releaseId = IntOf(rows[0][0]);
    // Turns the release id back into a release number, 16 into 11; ids up to 5 have no number and
    // become 0.
    v.Set(FullVersion::eRelease, releaseId > 5 ? releaseId - 5 : 0);
    v.Set(FullVersion::eBuild, IntOf(rows[0][1]));
    v.Set(FullVersion::eSPMajor, sp.getMajorNum());
    v.Set(FullVersion::eSPMinor, sp.getMinorNum());
    v.Set(FullVersion::eSPTransactionId, IntOf(rows[0][2]));
    v.Set(FullVersion::eRevision, IntOf(rows[0][3]));
    UpdatePatches::FullVersion message;
    std::string xml;
    if (!FullVersionToMessage(call, v, &message) || !MessageToText(call, message, &xml))
        return DB_ERROR;
    call.rows.push_back({DBValue::Text(xml)});
    return DB_SUCCESS;
}

// The document is parsed in full before the first write, so one that cannot be read leaves the
// tables as they were. Each media set is then recorded or removed in turn, and the first failure
// ends the call with an error.
int PatchUpdateDVDInfo(DBProcedureCall& call) {
    std::string xml;
    int64_t flag = 0;
    int64_t privateBuild = 0;
    if (!InputText(call, 0, &xml) || !InputInt(call, 1, &flag) ||
        !InputInt(call, 2, &privateBuild)) {
        return DB_ERROR;
    }
    int64_t operation = 1;
    std::vector<MediaSide> sides;
    if (!ReadMediaSides(call, xml, &operation, &sides))
        return DB_ERROR;
    // The document is logged in PatchDVDInfo as a new row on every call, including one with
    // operation 0 that only removes media records.
    if (Exec(call,
             "INSERT INTO PatchDVDInfo (MediaInfo, Flag, PrivateBuild, modified) VALUES (?, ?, "
             "?, ?)",
             {DBValue::Text(xml), DBValue::Int(flag), DBValue::Int(privateBuild),
              DBValue::Int(NowSeconds())}) != DB_SUCCESS) {
        return DB_ERROR;
    }
    for (const auto& side : sides) {
        if (RecordMedia(call, side, operation, flag, privateBuild) != DB_SUCCESS)
            return DB_ERROR;
    }
    return DB_SUCCESS;
}

}  // namespace platform::db::procedures
