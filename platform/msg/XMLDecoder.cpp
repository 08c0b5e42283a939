/*
 * Turns the XML text form of a message into a CNMessageBase, guided by the class tables of the
 * message catalog, and refuses input that the tables or the caller's limits do not allow. The text
 * passes a raw markup scan, then pugixml, then a depth check, and is then decoded recursively:
 * scalar fields come from attributes, lists and contained messages from child elements. One Impl
 * per decode holds the running totals of list items and reserved memory, and its destructor hands
 * the memory back unless success was recorded. The first status other than Ok ends the decode, and
 * a caller's target is replaced after the whole document has been decoded.
 */
#include "platform/msg/XMLDecoder.h"

#include <pugixml.hpp>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/msg/FieldValue.h"
#include "platform/msg/MessageCatalog.h"
#include "platform/msg/MsgLog.h"
#include "platform/msg/XmlText.h"

using platform::msg::FieldType;
using platform::msg::FieldValue;
using platform::msg::LogMsgError;
using platform::msg::ObjectBox;
using platform::msg::ProtectedText;
using platform::msg::ResolvedClass;
using platform::msg::ResolvedField;

namespace {

// Log lines carry this name also when the decode was started through Decode.
constexpr const char* kFn = "XMLDecoder::unSerialize";

// Needs at <= text.size(), since substr throws beyond the end. Near the end substr returns a
// shorter piece, which simply compares unequal.
bool StartsWith(std::string_view text, size_t at, std::string_view prefix) {
    return text.substr(at, prefix.size()) == prefix;
}

// Whether a character reference names a character an XML document may hold.
bool IsXmlChar(std::uint64_t cp) {
    // The gaps are deliberate: 0xB is a control character, 0xD800 to 0xDFFF are surrogates, and
    // 0xFFFE and 0xFFFF are not characters in XML.
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// What the parsed tree costs per element or attribute (pugixml's node and attribute records with
// their share of its pages), besides its own copy of the text.
constexpr std::size_t kParsedNodeBytes = 64;
// The decoded message's growth is reserved in steps of this many bytes, not per value.
constexpr std::size_t kReserveStep = 64 * 1024;

// Refuses markup outside the plain subset this form uses: DTDs, entity declarations, CDATA,
// entity references other than the predefined ones, bytes that are not UTF-8 characters XML
// allows (NUL and other control characters, surrogates, invalid sequences), references to such
// characters ("&#0;", "&#xD800;"), and more elements and attributes than `maxNodes`. Comments
// are skipped. `nodeCount` receives the elements and attributes counted.
int ScanMarkup(std::string_view text, std::size_t maxNodes, std::size_t& nodeCount) {
    // NUL is looked for first so that the log can give its offset, which the general character
    // check below does not report.
    if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
        LogMsgError(kFn, "Document holds a NUL byte at offset %td",
                    static_cast<const char*>(nul) - text.data());
        return XMLStatus::ParseError;
    }
    if (!platform::msg::IsXmlSafeText(text)) {
        LogMsgError(kFn, "Document holds bytes that are no UTF-8 characters XML allows");
        return XMLStatus::ParseError;
    }
    // The count follows raw characters, as no tree exists yet. For <A x="1" y="a=b"/> it gives 3:
    // one element and two attributes, the '=' inside the quotes being skipped. Closing tags add
    // nothing, while the attributes of an XML declaration are counted although the declaration
    // itself is not.
    std::size_t nodes = 0;
    bool inTag = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inTag) {
            // Within quotes only the same quote character ends the value, so a '>' or '=' there
            // neither closes the tag nor counts as an attribute.
            if (quote != 0) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                ++nodes;  // an attribute
            } else if (c == '>') {
                inTag = false;
            }
        }
        if (c == '<' && StartsWith(text, i, "<!")) {
            if (!StartsWith(text, i, "<!--")) {
                LogMsgError(kFn, "DTD, entity or CDATA markup at offset %zu is not accepted", i);
                return XMLStatus::Forbidden;
            }
            size_t end = text.find("-->", i + 4);
            if (end == std::string_view::npos) {
                LogMsgError(kFn, "Unterminated comment at offset %zu", i);
                return XMLStatus::ParseError;
            }
            // Leaves i on the '>' of "-->", and the loop's ++i steps past it. Markup and
            // references inside the comment are thus neither counted nor refused.
            i = end + 2;
        } else if (c == '<' && !inTag) {
            inTag = true;
            if (i + 1 < text.size() && text[i + 1] != '/' && text[i + 1] != '?')
                ++nodes;  // an element
        } else if (c == '&') {
            size_t semi = text.find(';', i);
            std::string_view ref = semi == std::string_view::npos
                                       ? std::string_view()
                                       : text.substr(i + 1, semi - i - 1);
            bool ok = ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos";
            // The length bound keeps the number small enough for cp: the longest accepted form is
            // "#x" with 8 hex digits or "#" with 9 decimal ones, both far below 64 bits. "&#x41;"
            // gives ref "#x41", digits "41" and cp 0x41. A capital X is not taken as the hex mark,
            // so "&#X41;" is refused when from_chars meets the X.
            if (!ok && ref.size() >= 2 && ref.size() <= 10 && ref[0] == '#') {
                bool hex = ref[1] == 'x';
                std::string_view digits = ref.substr(hex ? 2 : 1);
                std::uint64_t cp = 0;
                const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                                       cp, hex ? 16 : 10);
                // The end check refuses trailing characters, as in "&#65a;", where from_chars
                // would otherwise succeed with 65.
                ok = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size() &&
                     IsXmlChar(cp);
            }
            if (!ok) {
                LogMsgError(kFn, "Entity or character reference at offset %zu is not accepted", i);
                return XMLStatus::Forbidden;
            }
        }
        // Tested inside the loop so that an oversized document is dropped as soon as it passes the
        // limit. Exactly maxNodes is still accepted.
        if (nodes > maxNodes) {
            LogMsgError(kFn, "Document holds more than %zu elements and attributes", maxNodes);
            return XMLStatus::TooLarge;
        }
    }
    nodeCount = nodes;
    return XMLStatus::Ok;
}

// The name of the document's element, read without parsing (after an XML declaration, comments
// and white space); empty when the text does not begin so (the parser then says why).
std::string_view RootElementName(std::string_view text) {
    // For an XML declaration followed by <FilesForRel a="1"/>, the loop skips the declaration and
    // any white space, stops at the '<' of the element, and the result is "FilesForRel". The view
    // points into text and lives no longer than it.
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (StartsWith(text, at, "<?")) {
            const std::size_t end = text.find("?>", at + 2);
            if (end == std::string_view::npos)
                return {};
            at = end + 2;
        } else if (StartsWith(text, at, "<!--")) {
            const std::size_t end = text.find("-->", at + 4);
            if (end == std::string_view::npos)
                return {};
            at = end + 3;
        } else {
            break;
        }
    }
    // Markup other than an element (a DTD, CDATA) is for the scan to refuse.
    if (at + 1 >= text.size() || text[at] != '<' || text[at + 1] == '!')
        return {};
    const std::size_t start = at + 1;
    std::size_t end = start;
    // Accepts ASCII name characters in the default C locale. A name with other letters stops
    // early, fails the check below and yields an empty result, which leaves the decision to the
    // full parse instead of refusing a name read halfway.
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_' ||
            text[end] == '-' || text[end] == '.' || text[end] == ':'))
        ++end;
    // Anything else after the name (a NUL, a quote) is for the scan and the parser to judge.
    if (end == start || end >= text.size() ||
        !(std::isspace(static_cast<unsigned char>(text[end])) || text[end] == '/' ||
          text[end] == '>'))
        return {};
    return text.substr(start, end - start);
}

// Divides the two places a field may appear in: types accepted here are written as attributes, the
// others as child elements. Attributes() and Children() both rely on it, so a new FieldType must
// be put on the right side here and handled by the matching method.
bool IsScalar(FieldType t) {
    return t == FieldType::Int32 || t == FieldType::UInt32 || t == FieldType::Int64 ||
           t == FieldType::UInt64 || t == FieldType::Text || t == FieldType::PText;
}

const ResolvedField* FieldNamed(const ResolvedClass& cls, std::string_view name, size_t* slot) {
    for (size_t i = 0; i < cls.fields.size(); ++i) {
        if (name == cls.fields[i].def->name) {
            *slot = i;
            return &cls.fields[i];
        }
    }
    return nullptr;
}

}  // namespace

// State of a single decode. It keeps references to the limits and the catalog, so both must
// outlive it, and its counters are not reset for a second document.
struct XMLDecoder::Impl {
    const XMLLimits& limits;
    const platform::msg::MessageCatalog& catalog;
    std::size_t listItems = 0;     // items of the message's lists so far
    std::size_t parseBytes = 0;    // reserved for the parsed tree
    std::size_t messageBytes = 0;  // reserved for the decoded message
    std::size_t pending = 0;       // the message's growth not reserved yet

    // Runs on every way out. After Succeeded() both totals are 0 and nothing is released;
    // otherwise exactly the granted amounts go back, as a refused request is never added to them.
    ~Impl() {
        // A decode that failed holds nothing: what it reserved goes back.
        if (limits.release && messageBytes + parseBytes > 0)
            limits.release(messageBytes + parseBytes);
    }

    // Logs the name of the field or element and its owner but takes no value, which keeps the
    // contents of protected texts out of the log. Returning the code lets callers write the
    // failure as one return statement.
    int Fail(int code, const char* what, const char* name, const char* owner) {
        LogMsgError(kFn, "%s [%s] in %s", what, name, owner);
        return code;
    }

    // Counts `bytes` of the decoded message against the caller's budget, reserving in steps.
    int Grow(std::size_t bytes, const char* owner) {
        // Small amounts collect in pending until a step is full. Counting 8 bytes per number from
        // an empty pending, the 8192nd item reaches 65536 and causes the first call of the
        // caller's reserve function. What stays below a step is settled by a final Reserve() once
        // the message is decoded.
        pending += bytes;
        if (pending >= kReserveStep)
            return Reserve(owner);
        return XMLStatus::Ok;
    }
    int Reserve(const char* owner) {
        // Without a reserve callback the budget is unlimited and pending merely keeps growing.
        if (pending == 0 || !limits.reserve)
            return XMLStatus::Ok;
        if (!limits.reserve(pending)) {
            LogMsgError(kFn,
                        "Decoded message in %s would hold more memory than is left for it (%zu "
                        "bytes so far)",
                        owner, messageBytes + pending);
            // The refused bytes are dropped here so that they are neither asked for again nor
            // released later.
            pending = 0;
            return XMLStatus::TooLarge;
        }
        messageBytes += pending;
        pending = 0;
        return XMLStatus::Ok;
    }
    // One more item of a list; refused beyond what one message may list.
    int CountItem(const char* field, const char* owner) {
        // The total runs over all lists of the document, nested messages included, and not per
        // list. With a limit of 1000 and two lists of 600 items, the 401st item of the second list
        // is refused.
        if (++listItems > limits.maxListItems) {
            LogMsgError(kFn, "Lists of the message hold more than %zu items, at [%s] in %s",
                        limits.maxListItems, field, owner);
            return XMLStatus::TooLarge;
        }
        return XMLStatus::Ok;
    }
    // The decode succeeded: the parsed tree (freed by the caller right after) is given back and
    // the message keeps what it reserved.
    void Succeeded() {
        // Must run after the tree is freed, since it tells the caller that the memory is available
        // again. Zeroing messageBytes without a release hands the message's share over to whoever
        // holds the message, so the destructor leaves it reserved.
        if (limits.release && parseBytes > 0)
            limits.release(parseBytes);
        parseBytes = 0;
        messageBytes = 0;
    }

    // Produces the value of a Text, PText or list item from an attribute, either copied as it
    // stands or decoded from base64.
    int Text(const ResolvedClass& cls, const char* name, std::string_view raw, bool base64,
             std::string& value) {
        if (base64) {
            if (!platform::msg::DecodeBase64(raw, value)) {
                return Fail(XMLStatus::BadValue, "Bad base64 value of", name,
                            cls.qualifiedName.c_str());
            }
        } else {
            value.assign(raw);
        }
        // Measured on the final bytes, so a base64 value is judged by its decoded size and not by
        // its longer written form.
        if (value.size() > limits.maxTextBytes) {
            return Fail(XMLStatus::TextTooLong, "Text above the limit in", name,
                        cls.qualifiedName.c_str());
        }
        // Up to 15 characters libstdc++ keeps inside the string object, whose size is counted
        // elsewhere, so such a text adds 0. A longer one adds its heap block: a capacity of 40
        // adds 41 with the terminator.
        return Grow(value.capacity() > 15 ? value.capacity() + 1 : 0, cls.qualifiedName.c_str());
    }

    int Int(const ResolvedClass& cls, const ResolvedField& f, const char* raw, FieldValue& v) {
        FieldType t = f.def->type;
        // UInt64 is parsed on its own because its upper half, from 9223372036854775808 on, does
        // not fit the signed 64-bit number used for the other integer types.
        if (t == FieldType::UInt64) {
            std::uint64_t u = 0;
            if (!platform::msg::ParseUnsigned(raw, u)) {
                return Fail(XMLStatus::BadValue, "Not an unsigned number:", f.def->name,
                            cls.qualifiedName.c_str());
            }
            v.value = u;
            return XMLStatus::Ok;
        }
        std::int64_t i = 0;
        bool ok = platform::msg::ParseSigned(raw, i);
        // The narrow types are parsed as 64 bits first and then checked, so nothing is cut off
        // silently: 2147483648 is refused for Int32 but accepted for UInt32, and -1 the other way
        // round. Int64 needs no further check.
        if (ok && t == FieldType::Int32) {
            ok = i >= INT32_MIN && i <= INT32_MAX;
        } else if (ok && t == FieldType::UInt32) {
            ok = i >= 0 && i <= static_cast<std::int64_t>(UINT32_MAX);
        }
        if (!ok) {
            return Fail(XMLStatus::BadValue, "Number out of range or malformed:", f.def->name,
                        cls.qualifiedName.c_str());
        }
        v.value = i;
        return XMLStatus::Ok;
    }

    // Fills the scalar fields of out. A name may end in ".b64" for a base64 text or in ".enc" for
    // the encryption type of a protected text, so one PText field can take two attributes.
    int Attributes(const pugi::xml_node& node, const ResolvedClass& cls, CNMessageBase& out) {
        const char* owner = cls.qualifiedName.c_str();
        std::vector<unsigned char> seen(cls.fields.size(), 0);  // 1 value, 2 encryption type
        for (pugi::xml_attribute a : node.attributes()) {
            std::string_view name = a.name();
            std::string_view base = name;
            std::string_view suffix;
            // The split is at the last dot: "password.enc" gives base "password" and suffix
            // ".enc".
            if (size_t dot = name.rfind('.'); dot != std::string_view::npos) {
                base = name.substr(0, dot);
                suffix = name.substr(dot);
            }
            size_t slot = 0;
            const ResolvedField* f = FieldNamed(cls, base, &slot);
            // An unknown name gets a type that is not scalar, so the condition below can be
            // evaluated without touching the null f.
            FieldType t = f != nullptr ? f->def->type : FieldType::ObjectList;
            bool isText = t == FieldType::Text || t == FieldType::PText;
            if (f == nullptr || !IsScalar(t) ||
                (!suffix.empty() && suffix != ".b64" && suffix != ".enc") ||
                (suffix == ".b64" && !isText) || (suffix == ".enc" && t != FieldType::PText)) {
                return Fail(XMLStatus::UnknownAttribute, "Unknown attribute", a.name(), owner);
            }
            // The plain and the ".b64" form share bit 1, so giving a text both ways counts as a
            // repetition. The check is needed here because pugixml accepts repeated attributes on
            // an element.
            unsigned char bit = suffix == ".enc" ? 2 : 1;
            if ((seen[slot] & bit) != 0) {
                return Fail(XMLStatus::BadValue, "Repeated attribute", a.name(), owner);
            }
            seen[slot] |= bit;
            FieldValue& v = out.m_values[slot];
            // Value and encryption type may come in either order: the first of them creates the
            // ProtectedText, and the second must find it and fill in its own part without
            // resetting the other.
            if (t == FieldType::PText && !std::holds_alternative<ProtectedText>(v.value)) {
                v.value = ProtectedText{};
            }
            int status = XMLStatus::Ok;
            if (bit == 2) {
                std::int64_t enc = 0;
                if (!platform::msg::ParseSigned(a.value(), enc) || enc < INT32_MIN ||
                    enc > INT32_MAX) {
                    return Fail(XMLStatus::BadValue, "Bad encryption type of", f->def->name, owner);
                }
                std::get<ProtectedText>(v.value).encryptionType = static_cast<int>(enc);
            } else if (!isText) {
                status = Int(cls, *f, a.value(), v);
            } else {
                std::string value;
                status = Text(cls, f->def->name, a.value(), suffix == ".b64", value);
                if (status == XMLStatus::Ok && t == FieldType::Text) {
                    v.value = std::move(value);
                } else if (status == XMLStatus::Ok) {
                    std::get<ProtectedText>(v.value).text = std::move(value);
                }
            }
            if (status != XMLStatus::Ok) {
                return status;
            }
        }
        for (size_t i = 0; i < seen.size(); ++i) {
            // Checked after the loop because the value may follow its type. A mask of 2 is a type
            // alone and is refused; 3 is a complete pair, and 1 is a value that keeps the default
            // type.
            if (seen[i] == 2) {
                return Fail(XMLStatus::BadValue, "Encryption type without a value for",
                            cls.fields[i].def->name, owner);
            }
        }
        return XMLStatus::Ok;
    }

    // Reads a list of plain values, where level is that of the field element. Numbers are written
    // as <i v="5"/>, texts as <s v="..."/> or <s b64="..."/>. A field element with no items gives
    // a list that is set but empty, unlike an absent field, which stays unset.
    int Items(const pugi::xml_node& field, const ResolvedClass& cls, const ResolvedField& f,
              FieldValue& v, int level) {
        const char* owner = cls.qualifiedName.c_str();
        bool ints = f.def->type != FieldType::TextList;
        std::vector<std::int64_t> intValues;
        std::vector<std::string> textValues;
        for (pugi::xml_node item : field.children()) {
            if (level + 1 > limits.maxDepth) {
                return Fail(XMLStatus::TooDeep, "Elements nested too deeply at", f.def->name,
                            owner);
            }
            if (item.type() != pugi::node_element ||
                std::strcmp(item.name(), ints ? "i" : "s") != 0) {
                return Fail(XMLStatus::UnknownElement, "Unexpected item in", f.def->name, owner);
            }
            pugi::xml_attribute a = item.first_attribute();
            // An item must have exactly one attribute and no content, so that nothing in the
            // document is silently ignored.
            if (!a || a.next_attribute() || item.first_child()) {
                return Fail(XMLStatus::BadValue, "Malformed item in", f.def->name, owner);
            }
            // Counted and charged before the value is read, so a list over the limit stops before
            // it grows further. For texts this covers the string object, and Text() adds its heap
            // part.
            int counted = CountItem(f.def->name, owner);
            if (counted == XMLStatus::Ok)
                counted = Grow(ints ? sizeof(std::int64_t) : sizeof(std::string), owner);
            if (counted != XMLStatus::Ok) {
                return counted;
            }
            std::string_view an = a.name();
            if (ints) {
                std::int64_t i = 0;
                // Int32List and Int64List share the same 64-bit storage, and only this range check
                // tells them apart.
                bool ok =
                    an == "v" && platform::msg::ParseSigned(a.value(), i) &&
                    (f.def->type != FieldType::Int32List || (i >= INT32_MIN && i <= INT32_MAX));
                if (!ok) {
                    return Fail(XMLStatus::BadValue, "Bad number item in", f.def->name, owner);
                }
                intValues.push_back(i);
            } else {
                if (an != "v" && an != "b64") {
                    return Fail(XMLStatus::UnknownAttribute, "Unknown item attribute in",
                                f.def->name, owner);
                }
                std::string value;
                int status = Text(cls, f.def->name, a.value(), an == "b64", value);
                if (status != XMLStatus::Ok) {
                    return status;
                }
                textValues.push_back(std::move(value));
            }
        }
        if (ints) {
            v.value = std::move(intValues);
        } else {
            v.value = std::move(textValues);
        }
        return XMLStatus::Ok;
    }

    // Picks the class for a contained message. If the field names a class, Message() refuses an
    // element of another name; if it does not, the element name itself selects the class from the
    // catalog.
    int Contained(const pugi::xml_node& node, const ResolvedField& f, const ResolvedClass& owner,
                  CNMessageBase& out, int level) {
        const ResolvedClass* cls = f.objectClass;
        if (cls == nullptr) {
            cls = catalog.FindByElementName(node.name());
            if (cls == nullptr) {
                return Fail(XMLStatus::UnknownElement, "Unknown message element", node.name(),
                            owner.qualifiedName.c_str());
            }
        }
        return Message(node, cls, out, level);
    }

    // Fills the list and object fields of out, where level is that of the message element. A field
    // element sits one level below it and a contained message two, hence the level + 1 and level +
    // 2 passed on.
    int Children(const pugi::xml_node& node, const ResolvedClass& cls, CNMessageBase& out,
                 int level) {
        const char* owner = cls.qualifiedName.c_str();
        for (pugi::xml_node child : node.children()) {
            // White space used for indentation makes no node under the parse options chosen in
            // Parse(), so what is met here is real text.
            if (child.type() != pugi::node_element) {
                return Fail(XMLStatus::UnknownElement, "Unexpected text inside", node.name(),
                            owner);
            }
            if (level + 1 > limits.maxDepth) {
                return Fail(XMLStatus::TooDeep, "Elements nested too deeply at", child.name(),
                            owner);
            }
            size_t slot = 0;
            const ResolvedField* f = FieldNamed(cls, child.name(), &slot);
            if (f == nullptr || IsScalar(f->def->type)) {
                return Fail(XMLStatus::UnknownElement, "Unknown element", child.name(), owner);
            }
            FieldValue& v = out.m_values[slot];
            // Message() starts from a fresh object and attributes fill only scalar slots, so a
            // value already present means that this element came before. An empty element counts
            // too, since it leaves an empty box or list behind.
            if (!std::holds_alternative<std::monostate>(v.value)) {
                return Fail(XMLStatus::BadValue, "Repeated element", child.name(), owner);
            }
            if (child.first_attribute()) {
                return Fail(XMLStatus::UnknownAttribute, "Attribute on field element", child.name(),
                            owner);
            }
            int status = XMLStatus::Ok;
            FieldType t = f->def->type;
            if (t == FieldType::Int32List || t == FieldType::Int64List ||
                t == FieldType::TextList) {
                status = Items(child, cls, *f, v, level + 1);
            } else if (t == FieldType::Object) {
                pugi::xml_node inner = child.first_child();
                // The three states of an Object field are kept apart: no element leaves it unset,
                // an empty element sets it to hold no message, and an element with one child holds
                // that message.
                if (!inner) {
                    v.value = ObjectBox();
                } else if (inner.next_sibling()) {
                    return Fail(XMLStatus::BadValue, "More than one object in", child.name(),
                                owner);
                } else if (inner.type() != pugi::node_element) {
                    return Fail(XMLStatus::UnknownElement, "Unexpected text inside", child.name(),
                                owner);
                } else {
                    CNMessageBase contained;
                    status = Contained(inner, *f, cls, contained, level + 2);
                    if (status == XMLStatus::Ok) {
                        v.value = ObjectBox(contained);
                    }
                }
            } else {
                std::vector<CNMessageBase> list;
                for (pugi::xml_node inner : child.children()) {
                    if (inner.type() != pugi::node_element) {
                        return Fail(XMLStatus::UnknownElement, "Unexpected text inside",
                                    child.name(), owner);
                    }
                    status = CountItem(child.name(), owner);
                    if (status != XMLStatus::Ok) {
                        break;
                    }
                    // The item is created in the list first and decoded in place, which saves
                    // moving a finished message. The reference stays valid because the nested
                    // decode does not touch this list.
                    list.emplace_back();
                    status = Contained(inner, *f, cls, list.back(), level + 2);
                    if (status != XMLStatus::Ok) {
                        break;
                    }
                }
                // After a failure this stores a partial list, which does no harm because the
                // status below ends the decode and the message is discarded.
                v.value = std::move(list);
            }
            if (status != XMLStatus::Ok) {
                return status;
            }
        }
        return XMLStatus::Ok;
    }

    // Decodes the element at nesting level `level` (the root is 1) into out.
    int Message(const pugi::xml_node& node, const ResolvedClass* cls, CNMessageBase& out,
                int level) {
        if (level > limits.maxDepth) {
            return Fail(XMLStatus::TooDeep, "Elements nested too deeply at", node.name(),
                        cls->qualifiedName.c_str());
        }
        // This is the deciding class check. The early look at the root name in unSerialize() can
        // come back empty, and contained messages reach no other check against the class their
        // field names.
        if (std::strcmp(node.name(), cls->def->name) != 0) {
            return Fail(XMLStatus::WrongClass, "Element", node.name(),
                        (std::string("a field of class ") + cls->qualifiedName).c_str());
        }
        // Replacing out gives one unset slot per field, which the repetition check in Children()
        // and the slot indexing depend on.
        out = CNMessageBase(cls);
        // All slots are charged, set or not, because the message holds them either way. An empty
        // message therefore costs memory too, and a long list of empty elements still runs into
        // the budget.
        int status = Grow(sizeof(CNMessageBase) + cls->fields.size() * sizeof(FieldValue),
                          cls->qualifiedName.c_str());
        if (status == XMLStatus::Ok) {
            status = Attributes(node, *cls, out);
        }
        if (status == XMLStatus::Ok) {
            status = Children(node, *cls, out, level);
        }
        return status;
    }

    // Parses text and returns its single root element, or a status.
    int Parse(std::string_view text, pugi::xml_document& doc, pugi::xml_node& root) {
        if (text.size() > limits.maxDocumentBytes) {
            LogMsgError(kFn, "Document of %zu bytes is above the limit of %zu bytes", text.size(),
                        limits.maxDocumentBytes);
            return XMLStatus::TooLarge;
        }
        std::size_t nodes = 0;
        int status = ScanMarkup(text, limits.maxNodes, nodes);
        if (status != XMLStatus::Ok) {
            return status;
        }
        // The parser copies the text and makes a record per element and attribute.
        const std::size_t treeBytes = text.size() + nodes * kParsedNodeBytes;
        if (limits.reserve) {
            if (!limits.reserve(treeBytes)) {
                LogMsgError(kFn,
                            "Document of %zu bytes and %zu elements and attributes would hold "
                            "more memory once parsed than is left for it",
                            text.size(), nodes);
                return XMLStatus::TooLarge;
            }
            // Set only after a grant, so the destructor does not release what was refused.
            parseBytes = treeBytes;
        }
        // With these flags pugixml resolves references and normalises line ends, but makes no
        // nodes for comments, declarations or text of white space alone. Adding flags would bring
        // in nodes that the decoding steps refuse. The buffer is copied, so text is left
        // unchanged.
        pugi::xml_parse_result result = doc.load_buffer(
            text.data(), text.size(), pugi::parse_escapes | pugi::parse_eol, pugi::encoding_utf8);
        if (!result) {
            LogMsgError(kFn, "Malformed XML at offset %td: %s", result.offset,
                        result.description());
            return XMLStatus::ParseError;
        }
        for (pugi::xml_node child : doc.children()) {
            if (child.type() != pugi::node_element) {
                LogMsgError(kFn, "Text outside the document element");
                return XMLStatus::ParseError;
            }
            if (root) {
                LogMsgError(kFn, "More than one document element");
                return XMLStatus::ParseError;
            }
            root = child;
        }
        if (!root) {
            LogMsgError(kFn, "Document holds no element");
            return XMLStatus::ParseError;
        }
        // Limits the depth before the recursive decode starts, and so bounds the stack that
        // Message() and Children() can use.
        return CheckDepth(root);
    }

    // Walks the tree without recursion and refuses it when it nests beyond the limit.
    int CheckDepth(const pugi::xml_node& root) {
        int level = 1;
        pugi::xml_node node = root;
        // For <A><B><C/></B><D/></A> the levels are A 1, B 2, C 3, then back up to B at 2 and
        // across to D at 2, and the climb from D ends at A.
        while (node) {
            if (level > limits.maxDepth) {
                LogMsgError(kFn, "Elements nested deeper than %d levels", limits.maxDepth);
                return XMLStatus::TooDeep;
            }
            if (node.first_child()) {
                node = node.first_child();
                ++level;
                continue;
            }
            // Climbs until a node has a next sibling, lowering level once per step. The test
            // against root must come first, otherwise the walk would leave the element it was
            // given.
            while (node != root && !node.next_sibling()) {
                node = node.parent();
                --level;
            }
            if (node == root) {
                break;
            }
            node = node.next_sibling();
        }
        return XMLStatus::Ok;
    }
};

// Builds the catalog if nothing has used it yet, and returns 0 when its tables are sound and 1
// when it recorded problems. Decoding does not depend on this call, since it fetches the catalog
// itself.
int XMLDecoder::initialize() {
    return platform::msg::MessageCatalog::Instance().Problems().empty() ? 0 : 1;
}

// Decodes into a message whose class the caller has chosen. On success the old contents of target
// are replaced as a whole, with nothing merged; on failure target stays as it was.
int XMLDecoder::unSerialize(std::string_view text, CNMessageBase& target, const XMLLimits& limits) {
    if (target.GetClass() == nullptr) {
        LogMsgError(kFn, "Target message has no class");
        return XMLStatus::BadArgument;
    }
    // The document must be of the target's class: that is seen before anything is parsed.
    const std::string_view rootName = RootElementName(text);
    // An empty name means that the quick look could not tell, and the full parse decides. A
    // mismatch found here costs no scan, no memory reservation and no parse.
    if (!rootName.empty() && rootName != target.GetClass()->def->name) {
        // Cut to 64 characters because the name comes from the document and could otherwise fill
        // the log line.
        const std::string shown(rootName.substr(0, 64));
        LogMsgError(kFn, "Element [%s] is not of the expected class %s", shown.c_str(),
                    target.GetClass()->qualifiedName.c_str());
        return XMLStatus::WrongClass;
    }
    // Declared before the tree and the decoded message, so on failure both are destroyed before
    // the destructor of impl reports their memory as free.
    Impl impl{limits, platform::msg::MessageCatalog::Instance()};
    pugi::xml_document doc;
    pugi::xml_node root;
    int status = impl.Parse(text, doc, root);
    if (status != XMLStatus::Ok) {
        return status;
    }
    CNMessageBase decoded;
    status = impl.Message(root, target.GetClass(), decoded, 1);
    if (status == XMLStatus::Ok) {
        // Settles the remainder below one step. A message of 10000 bytes is reserved here for the
        // first time, so the decode can still be refused at this point.
        status = impl.Reserve(target.GetClass()->qualifiedName.c_str());
    }
    if (status == XMLStatus::Ok) {
        target = std::move(decoded);
        // The tree has to be freed before Succeeded() releases its reservation.
        doc.reset();
        impl.Succeeded();
    }
    return status;
}

int XMLDecoder::unSerialize(std::string_view text, CNMessageBase& target) {
    return unSerialize(text, target, XMLLimits{});
}

// A separate overload because a string_view must not be built from a null pointer. The text ends
// at its first NUL here; text with a known length should go through the string_view form, where an
// embedded NUL is reported.
int XMLDecoder::unSerialize(const char* text, CNMessageBase& target) {
    if (text == nullptr) {
        LogMsgError(kFn, "No text to read");
        return XMLStatus::BadArgument;
    }
    return unSerialize(std::string_view(text), target);
}

// Used when the class is not known beforehand: the root element's name selects it from the
// catalog. Returns null on failure, with the reason in status if the caller passed a pointer for
// it.
std::unique_ptr<CNMessageBase> XMLDecoder::Decode(std::string_view text, int* status,
                                                  const XMLLimits& limits) {
    const auto& catalog = platform::msg::MessageCatalog::Instance();
    Impl impl{limits, catalog};
    pugi::xml_document doc;
    pugi::xml_node root;
    int result = impl.Parse(text, doc, root);
    std::unique_ptr<CNMessageBase> message;
    if (result == XMLStatus::Ok) {
        const ResolvedClass* cls = catalog.FindByElementName(root.name());
        if (cls == nullptr) {
            result = impl.Fail(XMLStatus::UnknownElement, "Unknown message element", root.name(),
                               "the document");
        } else {
            message = std::make_unique<CNMessageBase>();
            result = impl.Message(root, cls, *message, 1);
            if (result == XMLStatus::Ok) {
                result = impl.Reserve(cls->qualifiedName.c_str());
            }
            if (result != XMLStatus::Ok) {
                // The partly filled message is freed here, before impl gives its reservation back.
                message.reset();
            } else {
                doc.reset();
                impl.Succeeded();
            }
        }
    }
    if (status != nullptr) {
        *status = result;
    }
    return message;
}

// The caller owns the returned message and must delete it. The context is ignored and the default
// limits apply; a failure shows as null, with its reason only in the log.
CNMessageBase* XMLDecoder::unSerialize(std::string_view text, XMLDecoderContext* /*context*/) {
    return Decode(text).release();
}

CNMessageBase* XMLDecoder::unSerialize(const char* text, XMLDecoderContext* context) {
    if (text == nullptr) {
        LogMsgError(kFn, "No text to read");
        return nullptr;
    }
    return unSerialize(std::string_view(text), context);
}

// Returns string literals, which the caller must not free, and has an answer for unlisted numbers
// as well.
const char* XMLStatusText(int status) {
    switch (status) {
        case XMLStatus::Ok:
            return "success";
        case XMLStatus::BadArgument:
            return "bad argument";
        case XMLStatus::ParseError:
            return "malformed XML";
        // Also the status for too many elements and attributes, too many list items and an
        // exhausted memory budget, so the log line tells which limit was hit.
        case XMLStatus::TooLarge:
            return "document too large";
        case XMLStatus::TooDeep:
            return "document nested too deeply";
        case XMLStatus::Forbidden:
            return "forbidden markup";
        case XMLStatus::UnknownElement:
            return "unknown element";
        case XMLStatus::UnknownAttribute:
            return "unknown attribute";
        case XMLStatus::BadValue:
            return "bad value";
        case XMLStatus::TextTooLong:
            return "text too long";
        case XMLStatus::WrongClass:
            return "wrong message class";
        case XMLStatus::Unencodable:
            return "value cannot be written";
        default:
            return "unknown status";
    }
}
