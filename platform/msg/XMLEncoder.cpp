/*
 * Writes a message as XML text by walking its class's field table and its value array side by
 * side. Message opens an element and lets Scalar put simple values into the start tag as
 * attributes, then Child writes the remaining fields as nested elements, going through Contained
 * back into Message for messages inside messages. The walk appends to one shared buffer and stops
 * at the first failure, which Fail logs and records. The public serialize overloads hand that
 * buffer to the caller only when the whole walk succeeded, so a failed call leaves the caller's
 * text as it was.
 */
#include "platform/msg/XMLEncoder.h"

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

// State of one serialize call. The bool methods return false only after Fail has set status, so
// Message can return status on their false without logging again. The first failure unwinds the
// whole walk, and whatever was already appended to out stays there for the caller to drop.
struct XMLEncoder::Impl {
    std::string& out;
    int flags;
    XMLLimits limits;
    int status = XMLStatus::Ok;

    // Both a and b are always passed to the format, so fmt needs two %s; callers with less to say
    // pass "" for the spare one.
    int Fail(int code, const char* fmt, const char* a, const char* b) {
        LogMsgError("XMLEncoder::serialize", fmt, a, b);
        status = code;
        return code;
    }

    // Does nothing without kIndent. The check for an empty buffer keeps the root element from
    // starting with a blank line; an element at depth 2 starts on a new line after 4 spaces.
    void NewLine(int depth) {
        if ((flags & kIndent) != 0) {
            if (!out.empty()) {
                out += '\n';
            }
            out.append(static_cast<size_t>(depth) * 2, ' ');
        }
    }

    // The limit applies to the raw bytes, before escaping or base64 makes them longer. *base64 is
    // set only on success and tells the caller that the value cannot stand as plain XML text.
    bool TextValue(const char* owner, const char* field, std::string_view value, bool* base64) {
        if (value.size() > limits.maxTextBytes) {
            Fail(XMLStatus::TextTooLong, "Text of field %s of %s is above the text limit", field,
                 owner);
            return false;
        }
        *base64 = !platform::msg::IsXmlSafeText(value);
        return true;
    }

    // Pass escape as false only for values that cannot hold markup characters or quotes, such as
    // digits, base64 or the fixed mask.
    void Attribute(const char* name, const char* suffix, std::string_view value, bool escape) {
        out += ' ';
        out += name;
        out += suffix;
        out += "=\"";
        if (escape) {
            platform::msg::AppendEscaped(out, value);
        } else {
            out += value;
        }
        out += '"';
    }

    bool Text(const char* owner, const ResolvedField& f, std::string_view value) {
        bool base64 = false;
        if (!TextValue(owner, f.def->name, value, &base64)) {
            return false;
        }
        // The suffix marks the encoding: a field f becomes f="..." when its text is XML safe and
        // f.b64="..." otherwise, so one field yields one of the two names.
        if (base64) {
            std::string encoded;
            platform::msg::AppendBase64(encoded, value);
            Attribute(f.def->name, ".b64", encoded, false);
        } else {
            Attribute(f.def->name, "", value, true);
        }
        return true;
    }

    bool Scalar(const ResolvedClass& cls, const ResolvedField& f, const FieldValue& v) {
        const char* owner = cls.qualifiedName.c_str();
        if (const auto* i = std::get_if<std::int64_t>(&v.value)) {
            Attribute(f.def->name, "", std::to_string(*i), false);
        } else if (const auto* u = std::get_if<std::uint64_t>(&v.value)) {
            Attribute(f.def->name, "", std::to_string(*u), false);
        } else if (const auto* s = std::get_if<std::string>(&v.value)) {
            return Text(owner, f, *s);
        } else if (const auto* p = std::get_if<ProtectedText>(&v.value)) {
            // Masking replaces the text before Text is reached, so neither the size limit nor
            // base64 applies to it. The encryption type is still written: type 2 in field f gives
            // f="***" f.enc="2".
            if ((flags & kMaskProtected) != 0) {
                Attribute(f.def->name, "", "***", false);
            } else if (!Text(owner, f, p->text)) {
                return false;
            }
            Attribute(f.def->name, ".enc", std::to_string(p->encryptionType), false);
        }
        return true;
    }

    bool Item(const char* owner, const char* field, char kind, std::string_view value, int depth) {
        NewLine(depth);
        out += '<';
        out += kind;
        // Decimal digits need no escaping or limit check, so an integer item cannot fail and Child
        // may ignore the result.
        if (kind == 'i') {
            out += " v=\"";
            out += value;
            out += "\"/>";
            return true;
        }
        bool base64 = false;
        if (!TextValue(owner, field, value, &base64)) {
            return false;
        }
        if (base64) {
            out += " b64=\"";
            platform::msg::AppendBase64(out, value);
        } else {
            out += " v=\"";
            platform::msg::AppendEscaped(out, value);
        }
        out += "\"/>";
        return true;
    }

    bool Contained(const ResolvedClass& cls, const ResolvedField& f, const CNMessageBase& item,
                   int depth) {
        // A null objectClass means the field accepts any class, but the item must still have one.
        // Testing that here reports WrongClass with the field's name, ahead of the BadArgument
        // that Message would give.
        if (item.GetClass() == nullptr ||
            (f.objectClass != nullptr && f.objectClass != item.GetClass())) {
            Fail(XMLStatus::WrongClass, "Field %s of %s holds a message of another class",
                 f.def->name, cls.qualifiedName.c_str());
            return false;
        }
        return Message(item, depth) == XMLStatus::Ok;
    }

    bool Child(const ResolvedClass& cls, const ResolvedField& f, const FieldValue& v, int depth) {
        bool items = std::holds_alternative<std::vector<std::int64_t>>(v.value) ||
                     std::holds_alternative<std::vector<std::string>>(v.value);
        // A field element at depth d is at nesting level d + 1, and list items add one more level.
        // With maxDepth 3, an integer list in the root message (depth 1) just fits, as 1 + 2 = 3.
        // The check looks at the type of list, so an empty list is refused at the same depth as a
        // full one. Contained messages check their own level in Message.
        if (depth + (items ? 2 : 1) > limits.maxDepth) {
            Fail(XMLStatus::TooDeep, "Field %s of %s nested too deeply", f.def->name,
                 cls.qualifiedName.c_str());
            return false;
        }
        NewLine(depth);
        out += '<';
        out += f.def->name;
        // Position of the '>' about to be written, kept so that the tag can be turned into an
        // empty element later.
        size_t open = out.size();
        out += '>';
        bool any = false;
        bool ok = true;
        const char* owner = cls.qualifiedName.c_str();
        if (const auto* box = std::get_if<ObjectBox>(&v.value)) {
            if (box->get() != nullptr) {
                any = true;
                ok = Contained(cls, f, *box->get(), depth + 1);
            }
        } else if (const auto* list = std::get_if<std::vector<CNMessageBase>>(&v.value)) {
            for (const CNMessageBase& item : *list) {
                any = true;
                if (!(ok = Contained(cls, f, item, depth + 1))) {
                    break;
                }
            }
        } else if (const auto* ints = std::get_if<std::vector<std::int64_t>>(&v.value)) {
            for (std::int64_t i : *ints) {
                any = true;
                Item(owner, f.def->name, 'i', std::to_string(i), depth + 1);
            }
        } else if (const auto* texts = std::get_if<std::vector<std::string>>(&v.value)) {
            for (const std::string& s : *texts) {
                any = true;
                if (!(ok = Item(owner, f.def->name, 's', s, depth + 1))) {
                    break;
                }
            }
        }
        if (!ok) {
            return false;
        }
        // A null object or an empty list is still written, which keeps it distinct from an unset
        // field, which Message skips. Inserting at open turns <f> into <f/>; this works because
        // nothing was appended after the '>'.
        if (!any) {
            out.insert(open, "/");  // <name/>
            return true;
        }
        NewLine(depth);
        out += "</";
        out += f.def->name;
        out += '>';
        return true;
    }

    // Splits fields between attributes and child elements by declared type. Both passes in Message
    // must use the same split, or a field would be written twice or left out.
    static bool IsScalar(FieldType t) {
        return t == FieldType::Int32 || t == FieldType::UInt32 || t == FieldType::Int64 ||
               t == FieldType::UInt64 || t == FieldType::Text || t == FieldType::PText;
    }

    int Message(const CNMessageBase& message, int depth) {
        const ResolvedClass* cls = message.m_class;
        if (cls == nullptr) {
            return Fail(XMLStatus::BadArgument, "Cannot write a message without a class%s%s", "",
                        "");
        }
        // XML nesting level of this element is depth + 1.
        if (depth + 1 > limits.maxDepth) {
            return Fail(XMLStatus::TooDeep, "Messages nested too deeply at %s%s",
                        cls->qualifiedName.c_str(), "");
        }
        NewLine(depth);
        out += '<';
        out += cls->def->name;
        bool children = false;
        // First pass: attributes have to be complete before the start tag closes, so scalars go
        // out now and other set fields are only noted. Values match fields by index, so m_values
        // must have an entry for each field. An unset value (monostate) leaves no trace in the
        // output.
        for (size_t i = 0; i < cls->fields.size(); ++i) {
            const FieldValue& v = message.m_values[i];
            if (std::holds_alternative<std::monostate>(v.value)) {
                continue;
            }
            if (IsScalar(cls->fields[i].def->type)) {
                if (!Scalar(*cls, cls->fields[i], v)) {
                    return status;
                }
            } else {
                children = true;
            }
        }
        if (!children) {
            out += "/>";
            return XMLStatus::Ok;
        }
        out += '>';
        // Second pass, in the same field order, for the fields that need elements of their own.
        // They sit one level deeper than this message, and a message inside them two levels
        // deeper.
        for (size_t i = 0; i < cls->fields.size(); ++i) {
            const FieldValue& v = message.m_values[i];
            if (std::holds_alternative<std::monostate>(v.value) ||
                IsScalar(cls->fields[i].def->type)) {
                continue;
            }
            if (!Child(*cls, cls->fields[i], v, depth + 1)) {
                return status;
            }
        }
        NewLine(depth);
        out += "</";
        out += cls->def->name;
        out += '>';
        return XMLStatus::Ok;
    }
};

// Uses the default limits. The text is built in a local string because the walk can fail halfway,
// after part of the document has been appended.
int XMLEncoder::serialize(const CNMessageBase& message, std::string& text, int flags) {
    std::string out;
    Impl impl{out, flags, XMLLimits{}};
    int status = impl.Message(message, 0);
    if (status == XMLStatus::Ok) {
        text = std::move(out);
    }
    return status;
}

int XMLEncoder::serialize(const CNMessageBase* message, std::string& text, int flags) {
    if (message == nullptr) {
        LogMsgError("XMLEncoder::serialize", "No message to write");
        return XMLStatus::BadArgument;
    }
    return serialize(*message, text, flags);
}

int XMLEncoder::serialize(const CNMessageBase& message, CZuString& text, int flags) {
    std::string out;
    int status = serialize(message, out, flags);
    if (status == XMLStatus::Ok) {
        text = CZuString(std::move(out));
    }
    return status;
}

// A null message is caught by the std::string pointer overload called here, which logs it and
// returns BadArgument; text then keeps its value.
int XMLEncoder::serialize(const CNMessageBase* message, CZuString& text, int flags) {
    std::string out;
    int status = serialize(message, out, flags);
    if (status == XMLStatus::Ok) {
        text = CZuString(std::move(out));
    }
    return status;
}

// Returns an empty string when the message cannot be written, as the status is dropped here and
// the reason has already been logged. The mask covers protected fields at every nesting level,
// while ordinary text fields appear in full. Without kIndent the result has no added line breaks.
std::string XMLEncoder::ForLog(const CNMessageBase& message) {
    std::string text;
    serialize(message, text, kMaskProtected);
    return text;
}
