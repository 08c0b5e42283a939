/*
 * Holds version fields in an array indexed by field number, with the two text fields in separate
 * strings. The accessors check the field number before they index the array, and SetStr passes
 * parsed numbers on to Set, so both share one range check. Compare walks a table of fields chosen
 * by the compare kind and stops at the first difference.
 */
#include "platform/version/FullVersion.h"

#include <climits>

#include "platform/log/EvDebug.h"
#include "platform/version/SPVersion.h"
#include "platform/version/UPVersion.h"
#include "platform/version/VersionText.h"

namespace {

bool IsKnownField(int field) {
    return field >= 0 && field < FullVersion::eFieldCount;
}

// Fields 0 1 2 3 8 are 32-bit numbers in every message and table that carries them.
bool Is32BitField(int field) {
    return field == FullVersion::eRelease || field == FullVersion::eBuild ||
           field == FullVersion::eSPMajor || field == FullVersion::eSPMinor ||
           field == FullVersion::eUPNumber;
}

// The other number fields take the full 64-bit range: 3000000000 is refused for eBuild but
// accepted for eRevision.
bool FitsField(int field, long long value) {
    return !Is32BitField(field) || (value >= INT_MIN && value <= INT_MAX);
}

}  // namespace

FullVersion::FullVersion(const _SPVersion& sp) {
    m_numbers[eRelease] = sp.getReleaseVersion();
    m_numbers[eBuild] = sp.getBuildNumber();
    m_numbers[eSPMajor] = sp.getMajorNum();
    m_numbers[eSPMinor] = sp.getMinorNum();
    m_numbers[eSPTransactionId] = sp.getTransactionId();
    m_numbers[eRevision] = sp.getRevisionId();
    m_numbers[eUPNumber] = sp.getCUNumber();
    m_friendlyName = sp.getName();
    m_upName = sp.getSecondName();
}

// The delegated constructor runs first, so the update pack's number and name replace those the
// service pack supplied.
FullVersion::FullVersion(const _SPVersion& sp, const _UPVersion& up) : FullVersion(sp) {
    m_numbers[eUPNumber] = up.getNumber();
    m_numbers[eUPTransactionId] = up.getTransactionId();
    m_upName = up.getName();
}

long long FullVersion::Get(int field) const {
    if (!IsKnownField(field) || IsTextField(field)) {
        // The 0 returned here can also be a stored value, so only the log tells the two apart.
        log_error(__FILE__, __LINE__, "FullVersion::Get: field %d is not a number field", field);
        return 0;
    }
    return m_numbers[field];
}

bool FullVersion::Set(int field, long long value) {
    if (!IsKnownField(field) || IsTextField(field)) {
        log_error(__FILE__, __LINE__, "FullVersion::Set: field %d is not a number field", field);
        return false;
    }
    if (!FitsField(field, value)) {
        log_error(__FILE__, __LINE__, "FullVersion::Set: value %lld does not fit field %d", value,
                  field);
        return false;
    }
    m_numbers[field] = value;
    return true;
}

bool FullVersion::SetStr(int field, const std::string& text) {
    if (!IsKnownField(field)) {
        log_error(__FILE__, __LINE__, "FullVersion::SetStr: unknown field %d", field);
        return false;
    }
    if (field == eFriendlyName) {
        m_friendlyName = text;
        return true;
    }
    if (field == eUPName) {
        m_upName = text;
        return true;
    }
    long long value = 0;
    // Parsing allows the whole 64-bit range; the narrower limit of some fields is left to Set.
    // "3000000000" for eBuild parses here and is then refused there.
    if (!platform::version::ParseDecimal(platform::version::Trim(text), LLONG_MIN, LLONG_MAX,
                                         value)) {
        log_error(__FILE__, __LINE__, "FullVersion::SetStr: [%s] is not a number for field %d",
                  text.c_str(), field);
        return false;
    }
    return Set(field, value);
}

std::string FullVersion::GetStr(int field) const {
    if (!IsKnownField(field)) {
        log_error(__FILE__, __LINE__, "FullVersion::GetStr: unknown field %d", field);
        return {};
    }
    if (field == eFriendlyName)
        return m_friendlyName;
    if (field == eUPName)
        return m_upName;
    return std::to_string(m_numbers[field]);
}

int FullVersion::Compare(const FullVersion& other, int kind) const {
    // Each row lists its fields from most to least significant. Shorter rows need the -1, since
    // the unused slots are 0 and would read as eRelease; the last row fills all 8 slots and ends
    // with the array.
    static constexpr int kFieldsByKind[4][8] = {
        {eRelease, eBuild, eSPMajor, eSPMinor, -1},
        {eRelease, eBuild, eSPMajor, eSPMinor, eSPTransactionId, eRevision, -1},
        {eRelease, eBuild, eSPMajor, eSPMinor, eSPTransactionId, eRevision, eUPNumber, -1},
        {eRelease, eBuild, eSPMajor, eSPMinor, eSPTransactionId, eRevision, eUPNumber,
         eUPTransactionId},
    };
    if (kind < eCompareSP || kind > eCompareAll) {
        log_error(__FILE__, __LINE__, "FullVersion::Compare: unknown compare kind %d, using 3",
                  kind);
        // Replacing the kind also keeps the table index within its four rows.
        kind = eCompareAll;
    }
    for (int field : kFieldsByKind[kind]) {
        if (field < 0)
            break;
        // Two comparisons instead of a subtraction, which could overflow for distant 64-bit
        // values. Build 80 against 79 under the same release gives 1, whatever the later fields
        // hold.
        if (m_numbers[field] < other.m_numbers[field])
            return -1;
        if (m_numbers[field] > other.m_numbers[field])
            return 1;
    }
    return 0;
}
