#include "src/shared/catalog/ServicePackNames.h"

#include "src/shared/text/DecimalText.h"

bool parseUpdateStr(const std::string& text, _SPVersion& version, bool* missing) {
    const size_t pos = text.find("ServicePack");
    if (pos == std::string::npos) {
        version.setMajorNum(0);
        version.setMinorNum(0);
        return true;
    }
    // The word and one separator character.
    const size_t start = pos + 12;
    const std::string rest = start < text.size() ? text.substr(start) : std::string();
    size_t cut = rest.find(' ');
    if (cut == std::string::npos)
        cut = rest.find('[');
    if (cut == std::string::npos)
        cut = rest.find(',');
    const _SPVersion parsed("SP" + rest.substr(0, cut), std::string(), 0, 0, 0);
    version.setMajorNum(parsed.getMajorNum());
    version.setMinorNum(parsed.getMinorNum());
    if (missing != nullptr && rest.find(parsed.ToStr(false) + " [Missing for") != std::string::npos)
        *missing = true;
    return true;
}

void GetSPversionFromSPFolderName(const std::string& folderName, _SPVersion& version) {
    const size_t first = folderName.find('_');
    const size_t last = folderName.rfind('_');
    const std::string name = folderName.substr(0, first);
    long long transactionId = 0;
    long long revisionId = 0;
    // The transaction id lies between the first and the last "_": a name with one "_" has none.
    if (first != std::string::npos && last > first)
        transactionId = LeadingCacheNumber(folderName.substr(first + 1, last - first - 1));
    // The revision follows the last "_" and the "R" after it.
    if (last != std::string::npos && last + 2 < folderName.size())
        revisionId = LeadingCacheNumber(folderName.substr(last + 2));
    // Rebuild the version with the new name and numbers, keeping every other field.
    _SPVersion named(name, version.getSecondName(), version.getCUNumber(), transactionId,
                     revisionId);
    named.setMajorNum(version.getMajorNum());
    named.setMinorNum(version.getMinorNum());
    named.setTransactionId(transactionId);
    named.setRevisionId(revisionId);
    named.setReleaseVersion(version.getReleaseVersion());
    named.setBuildNumber(version.getBuildNumber());
    version = named;
}
