// FullVersion: the complete version of installed or cached software, and the one definition of
// version fields, version texts and compare kinds that every part of the system relies on.
//
// Fields (VersionFields), addressed by number through Get/Set/SetStr/GetStr:
//   0 release number          1 build number            2 service-pack (feature-release) major
//   3 service-pack minor      4 spare number (kept and copied; in no compare kind and no text)
//   5 service-pack transaction id                        6 revision id
//   7 friendly name (text): the service pack's name as it was given
//   8 update-pack (CU) number 9 update-pack transaction id
//   10 update-pack name (text)
// Numbers are signed 64-bit; a new version has every number 0 and both texts empty.
//
// Compare kinds (CompareType), each a lexicographic comparison of these fields in this order:
//   0  release, build, SP major, SP minor                       (0 1 2 3)
//   1  kind 0, then SP transaction id and revision              (0 1 2 3 5 6)
//   2  kind 1, then update-pack number                          (0 1 2 3 5 6 8)
//   3  kind 2, then update-pack transaction id                  (0 1 2 3 5 6 8 9)
// Texts never take part. Compare returns -1, 0 or 1; an unknown kind is logged and compared as 3.
// operator<, operator>, operator== and operator!= compare with kind 3.
//
// Texts. Numbers are decimal ("010" reads as ten; a negative number carries '-'). The service-pack
// text "SP<major><minor>" writes minor 0 as nothing, 1 to 26 as a lower-case letter ("SP24a" is
// major 24, minor 1) and any other minor as "(n)" ("SP24(30)"). Text pieces are joined with '_'.
// For release 11, build 80, SP 24a, transaction 100, revision 7, update pack 3 with transaction 55:
//   format 1  "SP24a"                    service pack                    fields 2 3
//   format 2  "V11B80"                   release and build               fields 0 1
//   format 3  "V11B80_SP24a_100_R7"      what kind 1 compares            fields 0 1 2 3 5 6
//   format 4  "SP24a_100_R7_CU3_55"      a folder name: no '/', no blank; fields 2 3 5 6, then
//             "SP24a_100_R7" when fields 8 and 9 are both 0   "_CU8_9" only when 8 or 9 is not 0
//   format 5  "V11B80_SP24a"             what kind 0 compares            fields 0 1 2 3
//   format 6  "SP24a_100_R7_CU3_55"      service pack and update pack    fields 2 3 5 6 8 9
//   format 7  "CU3_55"                   update-pack transaction text    fields 8 9
//   format 8  "V11B80_SP24a_100"         service-pack transaction text   fields 0 1 2 3 5
// Format 4 of a version made from a _SPVersion equals that service pack's ToFullStr(true), so lock
// folders named from either agree. set_formatted_str reads every format back (the system stores
// formats 7 and 8 in its settings); it changes only the fields of that format, and only when the
// whole text is well formed: otherwise it logs the text and returns false with nothing changed.
//
// Every operation is safe on any input: an unknown field or format number is logged and answered
// with 0, "" or false. A FullVersion is a plain value; copies are independent.
#pragma once

#include <array>
#include <string>

class _SPVersion;
class _UPVersion;
namespace UpdatePatches {
class FullVersion;
}

class FullVersion {
  public:
    enum VersionFields {
        eRelease = 0,
        eBuild = 1,
        eSPMajor = 2,
        eSPMinor = 3,
        eSpare = 4,
        eSPTransactionId = 5,
        eRevision = 6,
        eFriendlyName = 7,
        eUPNumber = 8,
        eUPTransactionId = 9,
        eUPName = 10,
        eFieldCount = 11
    };
    enum CompareType {
        eCompareSP = 0,
        eCompareSPTransaction = 1,
        eCompareSPTransactionUPNumber = 2,
        eCompareAll = 3
    };
    enum FormatString {
        eFormatSP = 1,
        eFormatReleaseBuild = 2,
        eFormatReleaseSPTransaction = 3,
        eFormatFolderName = 4,
        eFormatReleaseSP = 5,
        eFormatSPAndUpdatePack = 6,
        eFormatUPTransaction = 7,
        eFormatSPTransaction = 8
    };

    FullVersion() = default;
    // Fields 0 to 6 from the service pack, 7 its name, 8 its update-pack number, 10 its second
    // (update-pack) name; 9 is 0.
    explicit FullVersion(const _SPVersion& sp);
    // As above, then fields 8, 9 and 10 from the update pack.
    FullVersion(const _SPVersion& sp, const _UPVersion& up);
    // From the update message: its SPVersion part as _SPVersion(message) gives it, then fields 8,
    // 9 and 10 from its UpdatePack part (number, transaction id, name). A part that is not set
    // leaves its fields as in an empty version. Defined in upd_platform_version_msg.
    explicit FullVersion(const UpdatePatches::FullVersion& message);

    // The number of a numeric field; 0 for a text field or an unknown field (logged).
    long long Get(int field) const;
    // Sets a numeric field. False (logged) for a text field or an unknown field.
    bool Set(int field, long long value);
    // Sets a text field, or a numeric field from a decimal text. False (logged, nothing changed)
    // for an unknown field or a text that is not a whole decimal number.
    bool SetStr(int field, const std::string& text);
    // A numeric field in decimal, or a text field as it is; "" for an unknown field (logged).
    std::string GetStr(int field) const;

    int Compare(const FullVersion& other, int kind) const;
    bool operator<(const FullVersion& other) const { return Compare(other, eCompareAll) < 0; }
    bool operator>(const FullVersion& other) const { return Compare(other, eCompareAll) > 0; }
    bool operator==(const FullVersion& other) const { return Compare(other, eCompareAll) == 0; }
    bool operator!=(const FullVersion& other) const { return !(*this == other); }

    // The text of one format (1 to 8); "" for an unknown format (logged).
    std::string formatted_str(int format) const;
    // Reads a text of one format into the fields of that format (see above).
    bool set_formatted_str(const std::string& text, int format);

  private:
    static bool IsTextField(int field) { return field == eFriendlyName || field == eUPName; }

    std::array<long long, eFieldCount> m_numbers{};  // the slots of the text fields stay 0
    std::string m_friendlyName;
    std::string m_upName;
};
