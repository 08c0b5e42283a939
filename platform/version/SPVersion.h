// _SPVersion: one service pack (feature release) of a release: its SP major number and minor
// letter, transaction id and revision id, the release number and build it belongs to, the name it
// was given, and the update-pack (cumulative update) name and number read with it.
//
// Names. The name constructors and SetFromName read
//     ["SP"] <major> [<minor>] [ "_" <transaction id> [ "_R" <revision> ] ]
// with "SP" in any case, a decimal major (may be empty when a minor follows: "SPa" is 0a; may be
// negative: "SP-1"), a minor letter a-z in any case (1 to 26) or "(n)", and decimal numbers
// ("SP010" is SP10). Blanks and line ends around the name are ignored. "SP24a" is major 24, minor
// 1; "24a" the same; "SP24_100_R7" (a service-pack folder name) also sets transaction 100 and
// revision 7, which then take precedence over the numbers passed beside the name. Any other text
// is malformed: the constructor logs it and gives a version with major and minor 0 whose IsValid()
// is false; SetFromName logs it and returns false with the version unchanged.
//
// Texts (the same grammar as FullVersion.h describes), for SP 24a, transaction 100, revision 7:
//   ToStr(false)         "24a"            the service-pack folder name without "SP"
//   ToStr(true)          "SP24a"
//   ToFullStr(false)     "SP24a_100"      short full text, for log lines
//   ToFullStr(true)      "SP24a_100_R7"   long full text: FullVersion format 4 of this service
//                                         pack (with "_CU<n>_0" when its update-pack number is
//                                         set), so lock folders named from either form agree
//   getSPFolderNameStr() "SP24a_100_R7"   the media folder name "SP{n}_{txn}_R{rev}"
//
// Order. <, >, ==, != and friends compare SP major, minor, transaction id, revision id, release
// number and build, in that order; names take no part. So SP9 < SP10 < SP10a < SP11.
// CompareSPVersionMajorMinor compares major and minor only; CompareSPVersionWithTransactionId
// major, minor and transaction id. Both return -1, 0 or 1.
#pragma once

#include <string>

class FullVersion;
namespace UpdatePatches {
class SPVersion;
}

class _SPVersion {
  public:
    _SPVersion() = default;
    // From numbers: SP major, minor, transaction id, revision id.
    explicit _SPVersion(int major, int minor = 0, long long transactionId = 0,
                        long long revisionId = 0);
    // From a name (see above), the update-pack name and number read with it, a transaction id and a
    // revision id. A null name or second name counts as empty.
    _SPVersion(const std::string& name, const std::string& secondName, int cuNumber,
               long long transactionId, long long revisionId);
    _SPVersion(const char* name, const char* secondName, int cuNumber, long long transactionId,
               long long revisionId);
    explicit _SPVersion(const std::string& name);
    explicit _SPVersion(const char* name);
    // The service-pack part of a full version: fields 0 1 2 3 5 6, and field 7 as the name. The
    // update pack is dropped.
    explicit _SPVersion(const FullVersion& version);
    // From the update message: SP number, minor (0 when not set), transaction id, revision id,
    // build, friendly name as the name, and the release number (the release field, else the
    // release id less 5; 0 for ids below 5). Defined in upd_platform_version_msg.
    explicit _SPVersion(const UpdatePatches::SPVersion& message);

    // Reads a name (see above). False, logged, and nothing changed when it is malformed.
    bool SetFromName(const std::string& name);
    // False only for a version built from a malformed name.
    bool IsValid() const { return m_valid; }

    int getMajorNum() const { return m_major; }
    void setMajorNum(int major) { m_major = major; }
    int getMinorNum() const { return m_minor; }
    void setMinorNum(int minor) { m_minor = minor; }
    // The minor as its letter ('a' for 1); 0 when the minor is 0 or has no letter.
    char getMinorLetter() const;
    // The minor number of a letter: 'a' or 'A' is 1 ... 'z' is 26; 0 for anything else.
    static int getMinorVersionNumber(char letter);
    long long getTransactionId() const { return m_transactionId; }
    void setTransactionId(long long id) { m_transactionId = id; }
    long long getRevisionId() const { return m_revisionId; }
    void setRevisionId(long long id) { m_revisionId = id; }
    int getReleaseVersion() const { return m_release; }
    void setReleaseVersion(int release) { m_release = release; }
    int getBuildNumber() const { return m_build; }
    void setBuildNumber(int build) { m_build = build; }
    // The name as given ("" for a version built from numbers), and the update-pack name and number.
    const std::string& getName() const { return m_name; }
    const std::string& getSecondName() const { return m_secondName; }
    int getCUNumber() const { return m_cuNumber; }

    std::string ToStr(bool withPrefix) const;
    std::string ToFullStr(bool longForm) const;
    std::string getSPFolderNameStr() const;

    int CompareSPVersionMajorMinor(const _SPVersion& other) const;
    int CompareSPVersionWithTransactionId(const _SPVersion& other) const;
    static int CompareSPVersionMajorMinor(const _SPVersion& a, const _SPVersion& b) {
        return a.CompareSPVersionMajorMinor(b);
    }
    static int CompareSPVersionWithTransactionId(const _SPVersion& a, const _SPVersion& b) {
        return a.CompareSPVersionWithTransactionId(b);
    }

    // The whole order (see above): -1, 0 or 1.
    int Compare(const _SPVersion& other) const;
    bool operator<(const _SPVersion& other) const { return Compare(other) < 0; }
    bool operator>(const _SPVersion& other) const { return Compare(other) > 0; }
    bool operator<=(const _SPVersion& other) const { return Compare(other) <= 0; }
    bool operator>=(const _SPVersion& other) const { return Compare(other) >= 0; }
    bool operator==(const _SPVersion& other) const { return Compare(other) == 0; }
    bool operator!=(const _SPVersion& other) const { return Compare(other) != 0; }

  private:
    void InitFromName(const std::string& name, long long transactionId, long long revisionId);

    int m_major = 0;
    int m_minor = 0;
    long long m_transactionId = 0;
    long long m_revisionId = 0;
    int m_release = 0;
    int m_build = 0;
    int m_cuNumber = 0;
    std::string m_name;
    std::string m_secondName;
    bool m_valid = true;
};
