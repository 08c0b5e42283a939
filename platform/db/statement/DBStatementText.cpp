/*
 * Turns a format and its arguments into SQL text plus bound values in two stages: the format is
 * first cut into tokens, then ClauseBuilder walks them while tracking whether it stands inside a
 * quoted literal. For "name = '%s' and id = %d" with "it's" and 7, the text is "name = ? and id =
 * 7" with the one parameter "it's". BuildValuesList runs the same builder, then splits the
 * resulting text and hands the parameters back to its items in order. NumberPlaceholders works
 * later on finished SQL and gives each mark its engine name.
 */
#include "platform/db/statement/DBStatementText.h"

#include <cctype>
#include <cstdio>

#include "platform/db/statement/DBFormatTokens.h"

namespace platform::db {
namespace {

using detail::FormatToken;

bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string Trim(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Whether the SQL built so far ends with the keyword IN (a list follows).
bool EndsWithKeywordIn(const std::string& sql) {
    // Trailing blanks are skipped first, so "id IN " and "id in" both match. The character before
    // the two letters must not belong to an identifier: "margin" ends in the same letters but is
    // no keyword.
    std::size_t e = sql.size();
    while (e > 0 && std::isspace(static_cast<unsigned char>(sql[e - 1]))) --e;
    if (e < 2)
        return false;
    const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(sql[e - 2])));
    const char b = static_cast<char>(std::tolower(static_cast<unsigned char>(sql[e - 1])));
    if (a != 'i' || b != 'n')
        return false;
    return e == 2 || !IsIdentChar(sql[e - 3]);
}

// Reads one quoted literal ('...' with '' for a quote, optionally N'...') that makes up the whole
// item; false when the item is anything else.
bool ReadQuotedItem(const std::string& item, std::string* value) {
    std::size_t i = 0;
    if (i < item.size() && (item[i] == 'N' || item[i] == 'n'))
        ++i;
    if (i >= item.size() || item[i] != '\'')
        return false;
    // A quote followed by another is data and both are consumed, so 'a''b' gives a'b. A single
    // quote must be the last character of the item, which is why 'a' || 'b' is refused.
    std::string v;
    for (++i; i < item.size(); ++i) {
        if (item[i] != '\'') {
            v += item[i];
            continue;
        }
        if (i + 1 < item.size() && item[i + 1] == '\'') {
            v += '\'';
            ++i;
            continue;
        }
        if (i + 1 != item.size())
            return false;  // text after the closing quote
        *value = v;
        return true;
    }
    return false;  // unterminated
}

// Tests the characters, not the grammar: 1.5 and -2e3 pass, while a lone "-" fails because at
// least one digit is needed.
bool IsNumberConstant(const std::string& item) {
    if (item.empty())
        return false;
    bool digit = false;
    for (char c : item) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digit = true;
        } else if (c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') {
            return false;
        }
    }
    return digit;
}

// Splits at commas outside quotes and parentheses.
bool SplitTopLevel(const std::string& text, std::vector<std::string>* items, std::string* err) {
    items->clear();
    // For "1, 'a,b', f(2,3)" this yields three items, since the commas inside the quotes and the
    // parentheses are copied like other characters. Empty items are kept: "1,,2" gives an empty
    // middle one, which ConstantItem then refuses.
    std::string cur;
    bool quoted = false;
    int depth = 0;
    for (char c : text) {
        if (quoted) {
            cur += c;
            if (c == '\'')
                quoted = false;  // '' re-enters at once on the next quote
            continue;
        }
        if (c == '\'') {
            quoted = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            items->push_back(Trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (quoted || depth != 0) {
        *err = "unbalanced quotes or parentheses in a list";
        return false;
    }
    // The last item has no comma after it, so it is added here; a text without commas gives
    // exactly one item.
    items->push_back(Trim(cur));
    return true;
}

// The typed value of one constant item of a list: integer, quoted text or NULL.
bool ConstantItem(const std::string& item, DBValue* v, std::string* err) {
    // The integer reading is tried first, so 5 becomes an Int while '5' in quotes stays a Text. In
    // the NULL test, setting bit 0x20 folds ASCII capitals to small letters, so any mix of case is
    // accepted.
    int64_t n = 0;
    std::string text;
    if (ParseInt64(item, &n)) {
        *v = DBValue::Int(n);
    } else if (ReadQuotedItem(item, &text)) {
        *v = DBValue::Text(text);
    } else if (item.size() == 4 && (item[0] | 0x20) == 'n' && (item[1] | 0x20) == 'u' &&
               (item[2] | 0x20) == 'l' && (item[3] | 0x20) == 'l') {
        *v = DBValue::Null();
    } else {
        *err = "a list item is neither a number, a quoted text nor NULL";
        return false;
    }
    return true;
}

// The argument of "IN %s": a parenthesised list whose every element becomes a parameter.
bool ExpandInList(const DBValue& arg, DBSqlText* out, std::string* err) {
    // A null argument is written as a list too, because the SQL already ends with IN and needs one
    // to stay well formed.
    if (arg.isNull()) {
        out->text += "(NULL)";
        return true;
    }
    // The outer parentheses are optional: "(1, 'a')" and "1, 'a'" both append "(?, ?)" and bind
    // Int 1 and Text a.
    std::string list = Trim(arg.toText());
    if (list.size() >= 2 && list.front() == '(' && list.back() == ')') {
        list = Trim(list.substr(1, list.size() - 2));
    }
    if (list.empty()) {
        out->text += "(NULL)";  // an empty list matches nothing
        return true;
    }
    std::vector<std::string> items;
    if (!SplitTopLevel(list, &items, err))
        return false;
    // Text and parameters are appended item by item, so a bad item leaves a half-written list
    // behind. BuildSqlClause covers this by emptying the whole result on failure.
    out->text += "(";
    for (std::size_t i = 0; i < items.size(); ++i) {
        DBValue v;
        if (!ConstantItem(items[i], &v, err))
            return false;
        out->text += i ? ", ?" : "?";
        out->params.push_back(v);
    }
    out->text += ")";
    return true;
}

// Walks the tokens with the state of SQL quoting.
class ClauseBuilder {
  public:
    ClauseBuilder(DBSqlText* out, std::string* err) : m_out(out), m_err(err) {}

    // The quoting state lives in the members, not here, so a literal may begin in one piece of
    // plain text and end in a later one.
    bool Plain(const std::string& text) {
        for (char c : text) {
            if (!Char(c))
                return false;
        }
        return true;
    }

    // Handles one conversion according to where it stands. A quote still pending from the text
    // before can't be half of a doubled quote any more, as an argument follows it, so the literal
    // is closed before the state is looked at.
    bool Conversion(const FormatToken& t) {
        if (m_quotePending)
            CloseLiteral();
        if (m_inLiteral) {
            // The formatted argument is added whole and never passes through Char, so a quote or
            // '?' inside it stays data and can't end the literal.
            m_raw += t.text;
            m_value += t.text;
            ++m_conversions;
            // Stays true just while the literal consists of a null argument that added no text.
            // CloseLiteral uses it to tell a NULL from an empty string.
            m_onlyNull = m_onlyNull && m_value.empty() && t.value.isNull() && m_plainChars == 0;
            return true;
        }
        switch (t.type) {
            case FormatToken::Type::Integer:
                // The formatted text is used when the token is marked decimal; otherwise the value
                // itself is written out, which for an Int means plain decimal digits.
                m_out->text += t.decimal ? t.text : t.value.toText();
                return true;
            case FormatToken::Type::Floating:
                m_out->text += t.text;
                return true;
            case FormatToken::Type::Text:
                // The decision rests on the SQL built so far: after "id IN " the argument is
                // expanded into a list, after "id = " it is bound as a single value.
                if (EndsWithKeywordIn(m_out->text))
                    return ExpandInList(t.value, m_out, m_err);
                m_out->text += "?";
                m_out->params.push_back(t.value);
                return true;
            case FormatToken::Type::Plain:
                break;
        }
        return Plain(t.text);
    }

    // Must run after the last token. A literal that ends the format has only a pending quote at
    // that point, and its text or parameter is not written until it is closed here.
    bool Finish() {
        if (m_quotePending)
            CloseLiteral();
        if (m_inLiteral) {
            *m_err = "a quoted text in the format is not closed";
            return false;
        }
        return true;
    }

  private:
    bool Char(char c) {
        // A quote inside a literal is ambiguous until the next character arrives: a second quote
        // makes it data, anything else means the literal ended one character earlier. In the
        // second case the current character still has to be handled below as ordinary SQL.
        if (m_quotePending) {
            m_quotePending = false;
            if (c == '\'') {  // '' inside a literal: one quote of data
                m_raw += "''";
                m_value += '\'';
                ++m_plainChars;
                return true;
            }
            CloseLiteral();
        }
        if (m_inLiteral) {
            if (c == '\'') {
                m_quotePending = true;
                return true;
            }
            m_raw += c;
            m_value += c;
            ++m_plainChars;
            return true;
        }
        if (c == '\'') {
            OpenLiteral();
            return true;
        }
        // In the result each '?' outside quotes stands for one entry of the parameters. One from
        // the format would have no value and would shift the numbering of those after it.
        if (c == '?') {
            *m_err = "a database text may not hold '?' outside quotes";
            return false;
        }
        m_out->text += c;
        return true;
    }

    void OpenLiteral() {
        const std::string& s = m_out->text;
        const std::size_t n = s.size();
        // The N counts as a prefix only when it stands alone: it does in "= N'x'", but in
        // "COLUMN'x'" it is the end of a word. It is already in the SQL text by now, so
        // CloseLiteral has to take it back when the literal becomes a parameter.
        m_nPrefix =
            n >= 1 && (s[n - 1] == 'N' || s[n - 1] == 'n') && (n == 1 || !IsIdentChar(s[n - 2]));
        m_inLiteral = true;
        m_raw = "'";
        m_value.clear();
        m_conversions = 0;
        m_plainChars = 0;
        m_onlyNull = true;
    }

    void CloseLiteral() {
        m_inLiteral = false;
        m_quotePending = false;
        // The raw form keeps doubled quotes doubled, so a constant such as 'it''s' returns to the
        // SQL exactly as written, with its N prefix still in front.
        if (m_conversions == 0) {
            m_out->text += m_raw + "'";  // the programmer's constant
            return;
        }
        // Nothing is added to the SQL text while a literal is open, so its last character is still
        // the N seen by OpenLiteral.
        if (m_nPrefix)
            m_out->text.pop_back();  // N'...' is a text parameter like '...'
        m_out->text += "?";
        // '%s' with a null argument is bound as NULL if it formatted to nothing. With any other
        // text around it, as in 'a%s', the parameter is a Text.
        const bool asNull = m_onlyNull && m_conversions == 1 && m_plainChars == 0;
        m_out->params.push_back(asNull ? DBValue::Null() : DBValue::Text(m_value));
    }

    DBSqlText* m_out;
    std::string* m_err;
    bool m_inLiteral = false;
    bool m_quotePending = false;
    bool m_nPrefix = false;
    std::string m_raw;
    std::string m_value;
    int m_conversions = 0;
    int m_plainChars = 0;
    bool m_onlyNull = true;
};

// Stops at the first token that fails and leaves the output as it is then; the caller clears it.
bool BuildFromTokens(const std::vector<FormatToken>& tokens, DBSqlText* out, std::string* err) {
    ClauseBuilder b(out, err);
    for (const auto& t : tokens) {
        const bool ok = t.type == FormatToken::Type::Plain ? b.Plain(t.text) : b.Conversion(t);
        if (!ok)
            return false;
    }
    return b.Finish();
}

}  // namespace

// All arguments are read from `ap` before any SQL is built. On failure the output is emptied, so
// no partly built clause is left to run. `err` may be null.
bool BuildSqlClause(const char* fmt, va_list ap, DBSqlText* out, std::string* err) {
    std::string localErr;
    std::string& e = err ? *err : localErr;
    *out = DBSqlText{};
    std::vector<FormatToken> tokens;
    if (!detail::TokenizeFormat(fmt, ap, &tokens, &e) || !BuildFromTokens(tokens, out, &e)) {
        *out = DBSqlText{};
        return false;
    }
    return true;
}

bool BuildSqlClauseF(DBSqlText* out, std::string* err, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const bool ok = BuildSqlClause(fmt, ap, out, err);
    va_end(ap);
    return ok;
}

bool BuildValuesList(const char* fmt, va_list ap, std::vector<DBValue>* out, std::string* err) {
    std::string localErr;
    std::string& e = err ? *err : localErr;
    out->clear();
    // Values are bound before the text is split, so a comma inside an argument can't make a new
    // item. "%d,'%s',NULL" with 5 and "a,b" first becomes "5,?,NULL" and then Int 5, Text "a,b"
    // and Null.
    DBSqlText clause;
    if (!BuildSqlClause(fmt, ap, &clause, &e))
        return false;
    if (Trim(clause.text).empty())
        return true;
    std::vector<std::string> items;
    if (!SplitTopLevel(clause.text, &items, &e))
        return false;
    // Marks and parameters are in the same order, so one running index pairs them.
    std::size_t next = 0;
    for (const auto& item : items) {
        DBValue v;
        if (item == "?") {
            if (next >= clause.params.size()) {
                e = "a values clause refers to more values than it was given";
                return false;
            }
            v = clause.params[next++];
        } else if (item.find('?') != std::string::npos) {
            e = "a values item mixes a value with other text";
            return false;
        } else if (IsNumberConstant(item) && !ParseInt64(item, nullptr)) {
            v = DBValue::Text(item);
        } else if (!ConstantItem(item, &v, &e)) {
            return false;
        }
        out->push_back(std::move(v));
    }
    return true;
}

bool CollectArguments(const char* fmt, va_list ap, std::vector<DBValue>* out, std::string* err) {
    std::string localErr;
    out->clear();
    std::vector<FormatToken> tokens;
    if (!detail::TokenizeFormat(fmt, ap, &tokens, err ? err : &localErr))
        return false;
    // Quotes play no part here: each conversion gives a value of its own, even when several stand
    // inside one literal.
    for (const auto& t : tokens) {
        if (t.type != FormatToken::Type::Plain)
            out->push_back(t.value);
    }
    return true;
}

std::string FormatForDisplay(const char* fmt, va_list apIn) {
    if (fmt == nullptr)
        return {};
    // vsnprintf uses up the list it is given, so measuring and printing each work on a copy, and
    // the caller's list stays unread.
    va_list ap;
    va_copy(ap, apIn);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n <= 0)
        return {};
    // The extra byte is for the terminator vsnprintf writes; the final resize drops it again.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    va_copy(ap, apIn);
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    va_end(ap);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// "a = ? and b = '?'" becomes "a = :p1 and b = '?'" and returns 1. A doubled quote needs no case
// of its own: the first closes the quoted part and the second opens it again with nothing between.
std::size_t NumberPlaceholders(const std::string& sql, std::string* out) {
    out->clear();
    out->reserve(sql.size() + 16);
    std::size_t count = 0;
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            *out += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // A comment up to the end of its line is copied unchanged, so a '?' in it is not
            // counted. The index is left one short of the newline, which the next pass of the loop
            // then copies.
            const std::size_t eol = sql.find('\n', i);
            const std::size_t end = eol == std::string::npos ? sql.size() : eol;
            *out += sql.substr(i, end - i);
            i = end - 1;
            continue;
        } else if (c == '?') {
            *out += ":p" + std::to_string(++count);
            continue;
        }
        *out += c;
    }
    return count;
}

}  // namespace platform::db
