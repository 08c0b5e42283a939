/*
 * Turns service-pack names into numbers and back into text, and orders the versions. The name
 * constructors and SetFromName both rely on ParseName, which works on its own result and never
 * touches the object, so fields are taken over only once the whole name is accepted. Text output
 * shares one number format, and the long form is delegated to FullVersion. The comparisons build
 * on each other: each finer one asks the coarser one first and looks at further fields only on a
 * tie.
 */
#include "platform/version/SPVersion.h"

#include <climits>
#include <optional>

#include "platform/log/EvDebug.h"
#include "platform/version/FullVersion.h"
#include "platform/version/VersionText.h"

namespace {

// The ids are optional so that a missing id differs from a written 0: "SP24" keeps the transaction
// id the version already has, while "SP24_0" sets it to 0.
struct ParsedName {
    long long major = 0;
    long long minor = 0;
    std::optional<long long> transactionId;
    std::optional<long long> revisionId;
};

// "SP24_100_R7" loses its prefix and splits into "24", "100" and "R7". Trimming comes first, since
// a leading blank would hide the "SP".
std::optional<ParsedName> ParseName(std::string_view text) {
    text = platform::version::Trim(text);
    if (platform::version::StartsWithNoCase(text, "SP"))
        text.remove_prefix(2);
    // The split yields at least one piece even for an empty text, so pieces[0] exists;
    // ParseSPNumber then refuses the empty piece. A folder name with an update pack, such as
    // "SP24a_100_R7_CU3_500", has five pieces and is malformed here.
    const std::vector<std::string_view> pieces = platform::version::SplitUnderscore(text);
    if (pieces.size() > 3)
        return std::nullopt;
    ParsedName parsed;
    if (!platform::version::ParseSPNumber(pieces[0], parsed.major, parsed.minor))
        return std::nullopt;
    if (pieces.size() >= 2) {
        long long id = 0;
        if (!platform::version::ParseDecimal(pieces[1], LLONG_MIN, LLONG_MAX, id))
            return std::nullopt;
        parsed.transactionId = id;
    }
    if (pieces.size() == 3) {
        const std::string_view revision = pieces[2];
        long long id = 0;
        // The empty check must come before revision[0] is read; "24_100_" ends in such an empty
        // piece.
        if (revision.empty() || (revision[0] != 'R' && revision[0] != 'r') ||
            !platform::version::ParseDecimal(revision.substr(1), LLONG_MIN, LLONG_MAX, id)) {
            return std::nullopt;
        }
        parsed.revisionId = id;
    }
    return parsed;
}

// Compares instead of subtracting, because the difference of two long long ids can overflow.
int Sign(long long a, long long b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// An out-of-range value becomes 0 instead of being cut down to an unrelated number.
int NarrowToInt(long long value, const char* what) {
    if (value < INT_MIN || value > INT_MAX) {
        log_error(__FILE__, __LINE__, "Version field %s [%lld] is out of range, using 0", what,
                  value);
        return 0;
    }
    return static_cast<int>(value);
}

}  // namespace

_SPVersion::_SPVersion(int major, int minor, long long transactionId, long long revisionId)
    : m_major(major), m_minor(minor), m_transactionId(transactionId), m_revisionId(revisionId) {}

// The second name and update-pack number are stored as given; only the first name is parsed.
_SPVersion::_SPVersion(const std::string& name, const std::string& secondName, int cuNumber,
                       long long transactionId, long long revisionId)
    : m_cuNumber(cuNumber), m_secondName(secondName) {
    InitFromName(name, transactionId, revisionId);
}

// Null is replaced before the strings are built, because constructing std::string from a null
// pointer is undefined.
_SPVersion::_SPVersion(const char* name, const char* secondName, int cuNumber,
                       long long transactionId, long long revisionId)
    : _SPVersion(std::string(name ? name : ""), std::string(secondName ? secondName : ""), cuNumber,
                 transactionId, revisionId) {}

_SPVersion::_SPVersion(const std::string& name) : _SPVersion(name, std::string(), 0, 0, 0) {}

// The "" literal selects the const char* overload, which handles a null name.
_SPVersion::_SPVersion(const char* name) : _SPVersion(name, "", 0, 0, 0) {}

_SPVersion::_SPVersion(const FullVersion& version)
    : m_major(NarrowToInt(version.Get(FullVersion::eSPMajor), "SP major")),
      m_minor(NarrowToInt(version.Get(FullVersion::eSPMinor), "SP minor")),
      m_transactionId(version.Get(FullVersion::eSPTransactionId)),
      m_revisionId(version.Get(FullVersion::eRevision)),
      m_release(NarrowToInt(version.Get(FullVersion::eRelease), "release")),
      m_build(NarrowToInt(version.Get(FullVersion::eBuild), "build")),
      m_name(version.GetStr(FullVersion::eFriendlyName)) {}

// The passed ids are stored first and then overwritten by those in the name, if it has any. A
// malformed name therefore still leaves the trimmed name and the passed ids in place, with major
// and minor at their default 0.
void _SPVersion::InitFromName(const std::string& name, long long transactionId,
                              long long revisionId) {
    m_name = std::string(platform::version::Trim(name));
    m_transactionId = transactionId;
    m_revisionId = revisionId;
    const std::optional<ParsedName> parsed = ParseName(name);
    if (!parsed) {
        log_error(__FILE__, __LINE__, "Malformed service-pack name [%s]", name.c_str());
        m_valid = false;
        return;
    }
    // The casts lose nothing, as ParseSPNumber accepts only 32-bit values.
    m_major = static_cast<int>(parsed->major);
    m_minor = static_cast<int>(parsed->minor);
    if (parsed->transactionId)
        m_transactionId = *parsed->transactionId;
    if (parsed->revisionId)
        m_revisionId = *parsed->revisionId;
}

// Ids missing from the name keep their earlier values, as do release, build and the update-pack
// fields.
bool _SPVersion::SetFromName(const std::string& name) {
    const std::optional<ParsedName> parsed = ParseName(name);
    if (!parsed) {
        log_error(__FILE__, __LINE__, "Malformed service-pack name [%s]", name.c_str());
        return false;
    }
    m_name = std::string(platform::version::Trim(name));
    m_major = static_cast<int>(parsed->major);
    m_minor = static_cast<int>(parsed->minor);
    if (parsed->transactionId)
        m_transactionId = *parsed->transactionId;
    if (parsed->revisionId)
        m_revisionId = *parsed->revisionId;
    // A version built from a malformed name becomes valid again here.
    m_valid = true;
    return true;
}

// Minor 1 gives 'a' and 26 gives 'z'; 27 has no letter and appears in texts as "(27)".
char _SPVersion::getMinorLetter() const {
    return (m_minor >= 1 && m_minor <= 26) ? static_cast<char>('a' + m_minor - 1) : '\0';
}

int _SPVersion::getMinorVersionNumber(char letter) {
    if (letter >= 'a' && letter <= 'z')
        return letter - 'a' + 1;
    if (letter >= 'A' && letter <= 'Z')
        return letter - 'A' + 1;
    return 0;
}

std::string _SPVersion::ToStr(bool withPrefix) const {
    const std::string number = platform::version::SPNumberText(m_major, m_minor);
    return withPrefix ? "SP" + number : number;
}

std::string _SPVersion::ToFullStr(bool longForm) const {
    if (longForm)
        return FullVersion(*this).formatted_str(FullVersion::eFormatFolderName);
    // The transaction id is written even when it is 0, as in "SP9_0".
    return ToStr(true) + "_" + std::to_string(m_transactionId);
}

std::string _SPVersion::getSPFolderNameStr() const {
    return ToStr(true) + "_" + std::to_string(m_transactionId) + "_R" +
           std::to_string(m_revisionId);
}

// The numbers are compared, not the texts, so SP9 comes before SP10. A minor of 0 puts SP10 before
// SP10a.
int _SPVersion::CompareSPVersionMajorMinor(const _SPVersion& other) const {
    if (int s = Sign(m_major, other.m_major))
        return s;
    return Sign(m_minor, other.m_minor);
}

int _SPVersion::CompareSPVersionWithTransactionId(const _SPVersion& other) const {
    if (int s = CompareSPVersionMajorMinor(other))
        return s;
    return Sign(m_transactionId, other.m_transactionId);
}

// The update-pack number is not compared, so versions differing only in it count as equal.
int _SPVersion::Compare(const _SPVersion& other) const {
    if (int s = CompareSPVersionWithTransactionId(other))
        return s;
    if (int s = Sign(m_revisionId, other.m_revisionId))
        return s;
    if (int s = Sign(m_release, other.m_release))
        return s;
    return Sign(m_build, other.m_build);
}
