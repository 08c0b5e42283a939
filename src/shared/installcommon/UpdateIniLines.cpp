#include "src/shared/installcommon/UpdateIniLines.h"

#include <strings.h>

#include <cstring>
#include <string_view>

#include "platform/log/EvDebug.h"
#include "platform/suite/packages/CQdPatchesUpdateDBClient.h"
#include "src/shared/text/DecimalText.h"
#include "src/shared/text/StringHelpers.h"

namespace {

// A line is tested for some twenty keys, each without regard to case. The line is lowered once
// (up to its first zero byte, where a line's text ends for these tests) and each key, written in
// lower case below, is searched as it stands: the keys are ASCII, and only ASCII letters are
// lowered, so the tests mean the same whatever locale the host process has set.
class LoweredLine {
  public:
    explicit LoweredLine(const std::string& line) : m_text(line.c_str()) {
        for (char& c : m_text) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    }

    bool Has(std::string_view lowerKey) const { return m_text.find(lowerKey) != std::string::npos; }

  private:
    std::string m_text;
};

bool IsWindowsPairName(const char* name, size_t length) {
    return length > 7 && strncasecmp(name, "Windows", 7) == 0 &&
           (std::strcmp(name + length - 2, "32") == 0 || std::strcmp(name + length - 2, "64") == 0);
}

}  // namespace

UpdateIniLines::UpdateIniLines(INIInfoForPatch& record, Reader reader, const NameKey* legacyTable,
                               EvDebug& log, long jobId, const char* function)
    : m_record(record),
      m_reader(reader),
      m_legacyTable(legacyTable),
      m_log(log),
      m_jobId(jobId),
      m_function(function),
      m_currentNotation(reader == Reader::kRelease15) {
    m_record.HasJar = 0;
    m_record.Flags = 0;
}

// The value of a line is the text after its last "="; a line without one gives nothing.
bool UpdateIniLines::HasValue(const std::string& line, std::string& value) const {
    const size_t equals = line.rfind('=');
    if (equals == std::string::npos) {
        return false;
    }
    value = line.substr(equals + 1);
    return true;
}

void UpdateIniLines::Take(const std::string& line) {
    const bool general = m_reader == Reader::kGeneral;
    const LoweredLine lowered(line);
    std::string value;
    const bool valued = HasValue(line, value);
    if (valued && (line.rfind("[NAME]=", 0) == 0 || line.rfind("NAME=", 0) == 0)) {
        m_record.PatchName = value;
    }
    if (lowered.Has("[spaceneeded]") || lowered.Has("spaceneeded")) {
        TakeSpace(line);
    }
    if (valued && !lowered.Has("requiressp") &&
        (lowered.Has("[requires]") || (lowered.Has("requires") && !lowered.Has("none")))) {
        m_record.Requires = value;
    }
    if (valued &&
        (lowered.Has("[obsoletes]") || (lowered.Has("obsoletes") && !lowered.Has("none")))) {
        m_record.Obsoletes = value;
    }
    if (valued && lowered.Has("aliasname")) {
        m_record.AliasName = value;
    }
    if (valued &&
        (lowered.Has("[rebootpkgs]") || (lowered.Has("rebootpkgs") && !lowered.Has("none")))) {
        m_record.RebootPackages = value;
    }
    if (general && valued) {
        if (lowered.Has("[transactionid]=")) {
            m_record.TransactionID = value;
        }
        if (lowered.Has("activesp")) {
            m_record.ActiveSP = value;
        }
        if (lowered.Has("[servicepackhotfix]")) {
            m_record.ActiveSP = value;
        }
        if (lowered.Has("[maxmediatransactionid]")) {
            m_record.MaxMediaTransactionID = value;
        }
    }
    if (lowered.Has("hasjar") && lowered.Has("=yes")) {
        m_record.HasJar = 1;
        return;  // the line is done
    }
    if (general && lowered.Has("version") && line.find('=') != std::string::npos) {
        TakeVersion(line);
    }
    if (m_currentNotation) {
        if (lowered.Has("=yes")) {
            TakeCurrentPackage(line);
        }
    } else {
        TakeOlderPackage(line);
    }
}

void UpdateIniLines::TakeSpace(const std::string& line) {
    std::string value;
    if (!HasValue(line, value)) {
        return;
    }
    uint64_t space = 0;
    if (ParseCacheNumber(value, space)) {
        m_record.SpaceReqd = space;
    } else {
        m_log.DebugLvl(m_function, 0, m_jobId, "Space needed [%s] is not a number", value.c_str());
    }
}

// "VERSION=<major>.<more>": a major number of 9 or more switches to the current notation for the
// rest of the file.
void UpdateIniLines::TakeVersion(const std::string& line) {
    const size_t equals = line.find('=');
    const size_t dot = line.find('.', equals + 1);
    const std::string majorText =
        line.substr(equals + 1, dot == std::string::npos ? dot : dot - equals - 1);
    int32_t major = 0;
    if (!ParseCacheNumber(majorText, major)) {
        m_log.DebugLvl(m_function, 2, m_jobId, "Version [%s] has no major number", line.c_str());
        return;
    }
    if (major >= 9) {
        m_currentNotation = true;
    }
}

// "[<package name>:<package id>]=Yes" (the caller has seen the "=Yes").
void UpdateIniLines::TakeCurrentPackage(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon < 2) {
        return;  // no package name before the ":"
    }
    const size_t bracket = line.find(']', colon + 1);
    if (bracket == std::string::npos) {
        return;
    }
    const std::string name = line.substr(1, colon - 1);
    m_record.Packages += name + ",";
    m_packageNames[line.substr(colon + 1, bracket - colon - 1)] = name;
}

// A whole line "[<name>]=Yes" or "<name>=Yes" for a name of the legacy table; the bracketed form
// of a "Windows...32/64" name leaves the two digits out, so that one line selects both sizes.
// Only a line that ends in "=Yes" can name a package: the line is taken apart once and each slot
// compared in place, without building the two line forms of every slot.
void UpdateIniLines::TakeOlderPackage(const std::string& line) {
    if (m_legacyTable == nullptr) {
        return;
    }
    static constexpr size_t kYesLength = 4;  // "=Yes"
    if (line.size() < kYesLength ||
        strcasecmp(line.c_str() + line.size() - kYesLength, "=Yes") != 0) {
        return;
    }
    const char* body = line.c_str();
    const size_t bodyLength = line.size() - kYesLength;
    const bool bracketed = bodyLength >= 2 && body[0] == '[' && body[bodyLength - 1] == ']';
    const char* inner = body + 1;
    const size_t innerLength = bracketed ? bodyLength - 2 : 0;
    for (int i = 0; i < CQdPatchesUpdateDBClient::kPlatformListSize; ++i) {
        const char* slot = m_legacyTable[i].m_name;
        if (slot == nullptr || *slot == '\0') {
            continue;
        }
        const size_t nameLength = std::strlen(slot);
        const bool plain = nameLength == bodyLength && strncasecmp(body, slot, nameLength) == 0;
        bool inBrackets = false;
        if (!plain && bracketed) {
            const size_t shortLength =
                IsWindowsPairName(slot, nameLength) ? nameLength - 2 : nameLength;
            inBrackets = shortLength == innerLength && strncasecmp(inner, slot, shortLength) == 0;
        }
        if (plain || inBrackets) {
            m_record.Packages.append(slot, nameLength).push_back(',');
        }
    }
}

void UpdateIniLines::Finish() {
    if (!m_currentNotation || m_record.RebootPackages.empty() ||
        m_record.RebootPackages == "None") {
        return;
    }
    std::string names;
    size_t start = 0;
    while (start <= m_record.RebootPackages.size()) {
        size_t comma = m_record.RebootPackages.find(',', start);
        if (comma == std::string::npos) {
            comma = m_record.RebootPackages.size();
        }
        const auto it = m_packageNames.find(m_record.RebootPackages.substr(start, comma - start));
        if (it != m_packageNames.end()) {
            names += it->second + ",";
        }
        start = comma + 1;
    }
    m_record.RebootPackages = names;
}
