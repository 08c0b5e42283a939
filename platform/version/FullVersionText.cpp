// The text formats of FullVersion (their table is in FullVersion.h). Each format is a list of
// pieces joined with '_'; writing and reading walk the same list, so every text reads back.
#include <climits>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/log/EvDebug.h"
#include "platform/version/FullVersion.h"
#include "platform/version/VersionText.h"

namespace {

// A new value needs a case in both ReadPiece and FullVersion::formatted_str, because writing and
// reading switch over the same pieces. Each piece is one '_'-separated token, except the update
// pack, which is two.
enum class Piece {
    ReleaseBuild,     // "V<release>B<build>"
    ServicePack,      // "SP<major><minor>"
    Transaction,      // "<SP transaction id>"
    Revision,         // "R<revision>"
    UpdatePack,       // "CU<number>_<transaction id>"
    UpdatePackIfSet,  // as UpdatePack, written only when number or transaction id is not 0
};

// The list lives in static storage, so callers may keep the pointer but must not free it. A format
// outside 1 to 8 gives null, which both callers check before use.
const std::vector<Piece>* PiecesOf(int format) {
    using P = Piece;
    // The position in this array is the format number less 1, so inserting or reordering a row
    // changes what existing texts mean. A new row also needs the upper bound in the check below
    // raised. UpdatePackIfSet has to stay last in its row, because the reader recognises its
    // absence by having run out of tokens.
    static const std::vector<Piece> kFormats[] = {
        {P::ServicePack},
        {P::ReleaseBuild},
        {P::ReleaseBuild, P::ServicePack, P::Transaction, P::Revision},
        {P::ServicePack, P::Transaction, P::Revision, P::UpdatePackIfSet},
        {P::ReleaseBuild, P::ServicePack},
        {P::ServicePack, P::Transaction, P::Revision, P::UpdatePack},
        {P::UpdatePack},
        {P::ReleaseBuild, P::ServicePack, P::Transaction},
    };
    if (format < 1 || format > 8)
        return nullptr;
    return &kFormats[format - 1];
}

// Used for release and build, which _SPVersion later holds as int.
bool ParseInt32(std::string_view text, long long& value) {
    return platform::version::ParseDecimal(text, INT_MIN, INT_MAX, value);
}

bool ParseInt64(std::string_view text, long long& value) {
    return platform::version::ParseDecimal(text, LLONG_MIN, LLONG_MAX, value);
}

// Reads the pieces of one format from the '_'-separated tokens into a copy of the version.
class PieceReader {
  public:
    // The tokens are views into text, so the characters behind it must outlive the reader.
    PieceReader(std::string_view text, FullVersion& target)
        : m_tokens(platform::version::SplitUnderscore(text)), m_target(target) {}

    // Pieces consume tokens from left to right, and tokens left over at the end also mean failure:
    // "SP24a_100" is refused for format 1, because one of its two tokens stays unread. After a
    // failure the target may already hold some of the new fields, so the caller passes a copy.
    bool Read(const std::vector<Piece>& pieces) {
        for (Piece piece : pieces) {
            if (!ReadPiece(piece))
                return false;
        }
        return m_next == m_tokens.size();
    }

  private:
    bool ReadPiece(Piece piece) {
        switch (piece) {
            case Piece::ReleaseBuild:
                return ReadReleaseBuild();
            case Piece::ServicePack:
                return ReadServicePack();
            case Piece::Transaction:
                return ReadNumber("", FullVersion::eSPTransactionId);
            case Piece::Revision:
                return ReadNumber("R", FullVersion::eRevision);
            case Piece::UpdatePack:
                // The two reads must run in this order, since each takes the next token: "CU3_500"
                // arrives as "CU3" and then "500".
                return ReadNumber("CU", FullVersion::eUPNumber) &&
                       ReadNumber("", FullVersion::eUPTransactionId);
            case Piece::UpdatePackIfSet:
                // With no tokens left the update pack was not written, which stands for 0 and 0.
                // Both fields are set explicitly because the target starts with the old version's
                // values, which would otherwise survive.
                if (m_next == m_tokens.size()) {
                    return m_target.Set(FullVersion::eUPNumber, 0) &&
                           m_target.Set(FullVersion::eUPTransactionId, 0);
                }
                return ReadPiece(Piece::UpdatePack);
        }
        return false;
    }

    bool Take(std::string_view& token) {
        if (m_next == m_tokens.size())
            return false;
        token = m_tokens[m_next++];
        return true;
    }

    // "V8B21" has its 'B' at index 2, giving release "8" and build "21". 'V' and 'B' must be
    // capitals, and "VB5" fails because the release is empty.
    bool ReadReleaseBuild() {
        std::string_view token;
        if (!Take(token) || token.size() < 2 || token[0] != 'V')
            return false;
        const size_t b = token.find('B', 1);
        if (b == std::string_view::npos)
            return false;
        long long release = 0;
        long long build = 0;
        if (!ParseInt32(token.substr(1, b - 1), release) ||
            !ParseInt32(token.substr(b + 1), build)) {
            return false;
        }
        return m_target.Set(FullVersion::eRelease, release) &&
               m_target.Set(FullVersion::eBuild, build);
    }

    // "SP" matches in any case here, unlike the other prefixes. The match also guarantees at least
    // two characters, so substr(2) stays in range.
    bool ReadServicePack() {
        std::string_view token;
        if (!Take(token) || !platform::version::StartsWithNoCase(token, "SP"))
            return false;
        long long major = 0;
        long long minor = 0;
        if (!platform::version::ParseSPNumber(token.substr(2), major, minor))
            return false;
        return m_target.Set(FullVersion::eSPMajor, major) &&
               m_target.Set(FullVersion::eSPMinor, minor);
    }

    // For a token shorter than the prefix, substr(0, n) gives what there is, so the comparison
    // fails without throwing. An empty prefix matches any token, which leaves the whole token to
    // be parsed as a number.
    bool ReadNumber(std::string_view prefix, int field) {
        std::string_view token;
        if (!Take(token) || token.substr(0, prefix.size()) != prefix)
            return false;
        long long value = 0;
        return ParseInt64(token.substr(prefix.size()), value) && m_target.Set(field, value);
    }

    std::vector<std::string_view> m_tokens;
    size_t m_next = 0;
    FullVersion& m_target;
};

}  // namespace

// An unknown format is logged and gives an empty text. In format 4, SP 24a with transaction 100,
// revision 7 and update pack 3 with transaction 500 becomes "SP24a_100_R7_CU3_500".
std::string FullVersion::formatted_str(int format) const {
    const std::vector<Piece>* pieces = PiecesOf(format);
    if (!pieces) {
        log_error(__FILE__, __LINE__, "FullVersion::formatted_str: unknown format %d", format);
        return {};
    }
    std::string text;
    // No piece is ever an empty text, so an empty result means that this is the first piece and
    // needs no separator.
    auto append = [&text](const std::string& piece) {
        if (!text.empty())
            text += '_';
        text += piece;
    };
    for (Piece piece : *pieces) {
        switch (piece) {
            case Piece::ReleaseBuild:
                append("V" + std::to_string(m_numbers[eRelease]) + "B" +
                       std::to_string(m_numbers[eBuild]));
                break;
            case Piece::ServicePack:
                append("SP" +
                       platform::version::SPNumberText(m_numbers[eSPMajor], m_numbers[eSPMinor]));
                break;
            case Piece::Transaction:
                append(std::to_string(m_numbers[eSPTransactionId]));
                break;
            case Piece::Revision:
                append("R" + std::to_string(m_numbers[eRevision]));
                break;
            // The piece is skipped only when both numbers are 0; number 0 with transaction 500 is
            // still written, as "CU0_500".
            case Piece::UpdatePackIfSet:
                if (m_numbers[eUPNumber] == 0 && m_numbers[eUPTransactionId] == 0)
                    break;
                [[fallthrough]];
            case Piece::UpdatePack:
                append("CU" + std::to_string(m_numbers[eUPNumber]) + "_" +
                       std::to_string(m_numbers[eUPTransactionId]));
                break;
        }
    }
    return text;
}

// Fields that the format does not mention keep their present values, and a failed read changes
// nothing.
bool FullVersion::set_formatted_str(const std::string& text, int format) {
    const std::vector<Piece>* pieces = PiecesOf(format);
    if (!pieces) {
        log_error(__FILE__, __LINE__, "FullVersion::set_formatted_str: unknown format %d", format);
        return false;
    }
    // Reading goes into this copy, which replaces the object only after the whole text has
    // matched.
    FullVersion parsed = *this;
    if (!PieceReader(platform::version::Trim(text), parsed).Read(*pieces)) {
        log_error(__FILE__, __LINE__, "Version text [%s] is not of format %d", text.c_str(),
                  format);
        return false;
    }
    *this = parsed;
    return true;
}
