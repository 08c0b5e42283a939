/*
 * Keeps the field values of a message in m_values, one slot per entry of m_class->fields and in
 * the same order, so the two are always read with the same slot number. A caller's position is
 * turned into that number by SlotOf. The typed getters and setters share one path: CheckType tests
 * the position and the field's type and logs a refusal, getters then test isSet, and Slot hands
 * out the stored variant. Setters finish their checks before they touch the slot, so a refused
 * value leaves the old one in place. The XML form is left to XMLEncoder and XMLDecoder.
 */
#include "platform/msg/CNMessageBase.h"

#include <cstring>
#include <limits>

#include "platform/msg/FieldValue.h"
#include "platform/msg/MessageCatalog.h"
#include "platform/msg/MsgLog.h"
#include "platform/msg/XMLDecoder.h"
#include "platform/msg/XMLEncoder.h"

using platform::msg::FieldDef;
using platform::msg::FieldType;
using platform::msg::FieldValue;
using platform::msg::LogMsgError;
using platform::msg::ObjectBox;
using platform::msg::ProtectedText;
using platform::msg::ResolvedClass;

namespace platform::msg {
// Looks first by the address of the table, then by subsystem and index. The pointer returned is
// the catalog's own entry, so two definitions of one class resolve to the same address; ClassFits
// and operator== rely on that when they compare classes as pointers.
const ResolvedClass* ResolveClass(const ClassDef& def) {
    const ResolvedClass* rc = MessageCatalog::Instance().Find(&def);
    // A program that includes the class headers holds its own copy of their tables (the library
    // exports none of them), so a definition from outside is found by its subsystem and index,
    // provided that names the same class.
    if (rc == nullptr) {
        rc = MessageCatalog::Instance().Find(def.subsystem, def.index);
        if (rc != nullptr && std::strcmp(rc->def->name, def.name) != 0)
            rc = nullptr;
    }
    if (rc == nullptr) {
        LogMsgError("ResolveClass", "Message class %s::%s is not in the message catalog",
                    def.nameSpace, def.name);
    }
    return rc;
}
}  // namespace platform::msg

namespace {

// These predicates take an int because CheckType receives them as bool (*)(int). All four integer
// types share one predicate, so GetInt and SetInt serve every width.
bool IsIntType(int t) {
    auto type = static_cast<FieldType>(t);
    return type == FieldType::Int32 || type == FieldType::UInt32 || type == FieldType::Int64 ||
           type == FieldType::UInt64;
}
bool IsTextType(int t) {
    return static_cast<FieldType>(t) == FieldType::Text;
}
bool IsPTextType(int t) {
    return static_cast<FieldType>(t) == FieldType::PText;
}
bool IsObjectType(int t) {
    return static_cast<FieldType>(t) == FieldType::Object;
}
bool IsObjectListType(int t) {
    return static_cast<FieldType>(t) == FieldType::ObjectList;
}
// Lists of both widths are stored as a vector of int64; the element width matters only to the
// range checks in FitsInt.
bool IsIntListType(int t) {
    auto type = static_cast<FieldType>(t);
    return type == FieldType::Int32List || type == FieldType::Int64List;
}
bool IsTextListType(int t) {
    return static_cast<FieldType>(t) == FieldType::TextList;
}

// Tells whether a signed value lies in the range of an integer field or of a list's elements. For
// Int32, 2147483647 fits and 2147483648 does not; for UInt32, 4294967295 fits and -1 does not.
bool FitsInt(FieldType type, std::int64_t value) {
    switch (type) {
        case FieldType::Int32:
        case FieldType::Int32List:
            return value >= std::numeric_limits<std::int32_t>::min() &&
                   value <= std::numeric_limits<std::int32_t>::max();
        // The 32-bit maximum widens to int64 here, so the comparison stays signed.
        case FieldType::UInt32:
            return value >= 0 && value <= std::numeric_limits<std::uint32_t>::max();
        // Any non-negative int64 fits; values above the int64 maximum cannot reach this function
        // and are stored by SetUInt64 directly.
        case FieldType::UInt64:
            return value >= 0;
        default:
            return true;
    }
}

}  // namespace

CNMessageBase::CNMessageBase() = default;

// Gives every field a slot that starts as monostate, which means unset. With a null class there
// are no slots, and every accessor has to test m_class before it indexes m_values.
CNMessageBase::CNMessageBase(const ResolvedClass* cls) : m_class(cls) {
    if (m_class != nullptr) {
        m_values.resize(m_class->fields.size());
    }
}

// A failed lookup needs no message here, because ResolveClass has already logged it.
CNMessageBase::CNMessageBase(const platform::msg::ClassDef& def)
    : CNMessageBase(platform::msg::ResolveClass(def)) {}

CNMessageBase::CNMessageBase(int subsystem, int index)
    : CNMessageBase(platform::msg::MessageCatalog::Instance().Find(subsystem, index)) {
    // The catalog's Find returns null silently, so the unknown pair is logged here.
    if (m_class == nullptr) {
        LogMsgError("CNMessageBase", "No message class is registered as (%d, %d)", subsystem,
                    index);
    }
}

// The copy, move and destroy members are defaulted in this file because FieldValue is only
// forward-declared in the class header, and the vector needs the complete type to copy or destroy
// its elements.
CNMessageBase::CNMessageBase(const CNMessageBase& other) = default;
CNMessageBase::CNMessageBase(CNMessageBase&& other) noexcept = default;
CNMessageBase& CNMessageBase::operator=(const CNMessageBase& other) = default;
CNMessageBase& CNMessageBase::operator=(CNMessageBase&& other) noexcept = default;
CNMessageBase::~CNMessageBase() = default;

int CNMessageBase::getSubsystem() const {
    return m_class ? m_class->def->subsystem : 0;
}
int CNMessageBase::getIndex() const {
    return m_class ? m_class->def->index : 0;
}
// Read from the resolved entry, not from the table, so a class whose table gives tag 0 still
// reports the tag the catalog derived for it.
std::uint32_t CNMessageBase::getTagID() const {
    return m_class ? m_class->tag : 0;
}
std::string CNMessageBase::getTagName() const {
    return m_class ? m_class->tagName : std::string("Tag_Unknown");
}
// The text belongs to the resolved class and not to the message, so the pointer outlives this
// object.
const char* CNMessageBase::getClassName() const {
    return m_class ? m_class->qualifiedName.c_str() : "";
}

// A linear search over the fields of the class. Position 0 is also a legal position, so a result
// of 0 needs FieldAt to tell the two cases apart.
int CNMessageBase::PositionOfId(int id) const {
    if (m_class != nullptr) {
        for (const auto& f : m_class->fields) {
            if (f.def->id == id) {
                return f.def->position;
            }
        }
    }
    return 0;
}

// Compares the resolved hash, which also finds fields whose table entry gives none and whose hash
// the catalog filled in.
int CNMessageBase::PositionOfHash(std::uint32_t hash) const {
    if (m_class != nullptr) {
        for (const auto& f : m_class->fields) {
            if (f.hash == hash) {
                return f.def->position;
            }
        }
    }
    return 0;
}

// The name must match exactly, including case.
int CNMessageBase::PositionOfName(std::string_view name) const {
    if (m_class != nullptr) {
        for (const auto& f : m_class->fields) {
            if (name == f.def->name) {
                return f.def->position;
            }
        }
    }
    return 0;
}

// The silent lookup: a missing class or position gives null without a log entry. Slot is the
// variant that logs.
const FieldDef* CNMessageBase::FieldAt(int position) const {
    if (m_class == nullptr) {
        return nullptr;
    }
    int slot = m_class->SlotOf(position);
    return slot < 0 ? nullptr : m_class->fields[static_cast<size_t>(slot)].def;
}

// Finds the stored value and logs, under the caller's function name, why there is none. The
// pointer leads into m_values.
const FieldValue* CNMessageBase::Slot(int position, const char* function) const {
    if (m_class == nullptr) {
        LogMsgError(function, "Message has no class");
        return nullptr;
    }
    int slot = m_class->SlotOf(position);
    if (slot < 0) {
        LogMsgError(function, "%s has no field at position %d", m_class->qualifiedName.c_str(),
                    position);
        return nullptr;
    }
    return &m_values[static_cast<size_t>(slot)];
}

// The unnamed flag only selects this overload. Casting const away is sound because the method
// itself runs on a non-const message.
FieldValue* CNMessageBase::Slot(int position, const char* function, bool /*forWrite*/) {
    return const_cast<FieldValue*>(
        static_cast<const CNMessageBase*>(this)->Slot(position, function));
}

// Gate for the typed accessors. Once it returns true, the class exists and the position has a
// slot, so callers use the results of FieldAt and Slot without a null test.
bool CNMessageBase::CheckType(int position, const char* function, bool (*accepts)(int)) const {
    const FieldDef* def = FieldAt(position);
    if (def == nullptr) {
        Slot(position, function);  // logs the reason
        return false;
    }
    if (!accepts(static_cast<int>(def->type))) {
        LogMsgError(function, "Field %d (%s) of %s has another type", position, def->name,
                    m_class->qualifiedName.c_str());
        return false;
    }
    return true;
}

// Never logs: a missing class or an unknown position simply counts as unset. An object field
// holding an empty box counts as set, since its variant is no longer monostate.
bool CNMessageBase::isSet(int position) const {
    if (m_class == nullptr) {
        return false;
    }
    int slot = m_class->SlotOf(position);
    return slot >= 0 &&
           !std::holds_alternative<std::monostate>(m_values[static_cast<size_t>(slot)].value);
}

// Unlike isSet, this logs when the position does not exist.
void CNMessageBase::unset(int position) {
    if (FieldValue* v = Slot(position, "unset", true)) {
        v->value = std::monostate{};
    }
}

// Resets the values but keeps the slots and the class, so the message can be filled again at once.
void CNMessageBase::clear() {
    for (FieldValue& v : m_values) {
        v.value = std::monostate{};
    }
}

// Works for every integer field. The output is written only on success, and an unset field returns
// false without a log entry.
bool CNMessageBase::GetInt(int position, std::int64_t& value) const {
    if (!CheckType(position, "GetInt", IsIntType) || !isSet(position)) {
        return false;
    }
    const FieldValue* v = Slot(position, "GetInt");
    if (const auto* u = std::get_if<std::uint64_t>(&v->value)) {
        // A UInt64 field can hold more than int64 can express: 9223372036854775807 passes,
        // 9223372036854775808 is logged and refused instead of turning negative.
        if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            LogMsgError("GetInt", "Field %d of %s holds a value above the signed range", position,
                        m_class->qualifiedName.c_str());
            return false;
        }
        value = static_cast<std::int64_t>(*u);
        return true;
    }
    // The integer setters store everything but UInt64 as int64, so this alternative is the one
    // left.
    value = std::get<std::int64_t>(v->value);
    return true;
}

bool CNMessageBase::GetUInt64(int position, std::uint64_t& value) const {
    if (!CheckType(position, "GetUInt64", IsIntType) || !isSet(position)) {
        return false;
    }
    const FieldValue* v = Slot(position, "GetUInt64");
    if (const auto* u = std::get_if<std::uint64_t>(&v->value)) {
        value = *u;
        return true;
    }
    std::int64_t s = std::get<std::int64_t>(v->value);
    // A negative value has no unsigned form; it is refused without a log entry.
    if (s < 0) {
        return false;
    }
    value = static_cast<std::uint64_t>(s);
    return true;
}

// Testing isSet first keeps absent fields out of the log. A set field that GetInt refuses, through
// its type or a value above the signed range, also yields the fallback.
std::int64_t CNMessageBase::GetIntOr(int position, std::int64_t fallback) const {
    std::int64_t value = 0;
    return isSet(position) && GetInt(position, value) ? value : fallback;
}

// Range-checks against the declared type before writing, so a value that does not fit leaves the
// field as it was.
bool CNMessageBase::SetInt(int position, std::int64_t value) {
    if (!CheckType(position, "SetInt", IsIntType)) {
        return false;
    }
    const FieldDef* def = FieldAt(position);
    if (!FitsInt(def->type, value)) {
        LogMsgError("SetInt", "Value %lld does not fit field %d (%s) of %s",
                    static_cast<long long>(value), position, def->name,
                    m_class->qualifiedName.c_str());
        return false;
    }
    FieldValue* v = Slot(position, "SetInt", true);
    // The stored alternative must follow the field type: equality compares variants, and 5 held as
    // int64 differs from 5 held as uint64. FitsInt has already refused negatives, so the cast
    // cannot wrap.
    if (def->type == FieldType::UInt64) {
        v->value = static_cast<std::uint64_t>(value);
    } else {
        v->value = value;
    }
    return true;
}

bool CNMessageBase::SetUInt64(int position, std::uint64_t value) {
    if (!CheckType(position, "SetUInt64", IsIntType)) {
        return false;
    }
    const FieldDef* def = FieldAt(position);
    // Only this type can take the full unsigned range, so it is stored without going through
    // int64.
    if (def->type == FieldType::UInt64) {
        Slot(position, "SetUInt64", true)->value = value;
        return true;
    }
    // Without this test 18446744073709551615 would be cast to -1, which an Int32 or Int64 field
    // would accept. Smaller misfits, such as 4294967296 for a UInt32 field, pass here and are
    // refused by SetInt.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        LogMsgError("SetUInt64", "Value does not fit field %d (%s) of %s", position, def->name,
                    m_class->qualifiedName.c_str());
        return false;
    }
    return SetInt(position, static_cast<std::int64_t>(value));
}

// Takes Text fields only; a PText field is refused and has to be read through GetPString.
bool CNMessageBase::GetString(int position, std::string& value) const {
    if (!CheckType(position, "GetString", IsTextType) || !isSet(position)) {
        return false;
    }
    value = std::get<std::string>(Slot(position, "GetString")->value);
    return true;
}

// Points straight at the string in the slot, so nothing is copied.
const std::string* CNMessageBase::PeekString(int position) const {
    if (!CheckType(position, "PeekString", IsTextType) || !isSet(position)) {
        return nullptr;
    }
    return &std::get<std::string>(Slot(position, "PeekString")->value);
}

// As in GetIntOr, an unset field gives the fallback quietly, while a set field of another type is
// logged by GetString.
std::string CNMessageBase::GetStringOr(int position, std::string_view fallback) const {
    std::string value;
    return isSet(position) && GetString(position, value) ? value : std::string(fallback);
}

bool CNMessageBase::SetString(int position, std::string_view value) {
    if (!CheckType(position, "SetString", IsTextType)) {
        return false;
    }
    platform::msg::FieldValue* slot = Slot(position, "SetString", true);
    // A text set again keeps its storage (rewriting a long list's names allocates nothing).
    if (std::string* text = std::get_if<std::string>(&slot->value)) {
        text->assign(value.data(), value.size());
    } else {
        slot->value = std::string(value);
    }
    return true;
}

// The encryption type is optional: pass null to read the text alone.
bool CNMessageBase::GetPString(int position, std::string& value, int* encryptionType) const {
    if (!CheckType(position, "GetPString", IsPTextType) || !isSet(position)) {
        return false;
    }
    const auto& p = std::get<ProtectedText>(Slot(position, "GetPString")->value);
    value = p.text;
    if (encryptionType != nullptr) {
        *encryptionType = p.encryptionType;
    }
    return true;
}

// Stores the text exactly as given next to its type number; no encryption takes place here.
bool CNMessageBase::SetPString(int position, std::string_view value, int encryptionType) {
    if (!CheckType(position, "SetPString", IsPTextType)) {
        return false;
    }
    Slot(position, "SetPString", true)->value = ProtectedText{std::string(value), encryptionType};
    return true;
}

// Null has two meanings: the field could not be read or is unset, or it is set and holds no
// object. Call isSet to tell them apart.
const CNMessageBase* CNMessageBase::GetObject(int position) const {
    if (!CheckType(position, "GetObject", IsObjectType) || !isSet(position)) {
        return nullptr;
    }
    return std::get<ObjectBox>(Slot(position, "GetObject")->value).get();
}

// Reuses the const version. Edits through the pointer change the object stored in this message,
// not a copy.
CNMessageBase* CNMessageBase::GetObject(int position) {
    return const_cast<CNMessageBase*>(static_cast<const CNMessageBase*>(this)->GetObject(position));
}

// Serves both object and object-list fields. Classes are compared by the address of their catalog
// entry, so the C++ type of the value plays no part.
bool CNMessageBase::ClassFits(int position, const CNMessageBase& value,
                              const char* function) const {
    const FieldDef* def = FieldAt(position);
    if (def == nullptr) {
        Slot(position, function);
        return false;
    }
    int slot = m_class->SlotOf(position);
    const auto* wanted = m_class->fields[static_cast<size_t>(slot)].objectClass;
    // A message without a class never fits. When the field has no resolved class, any message that
    // has one is taken.
    if (value.m_class == nullptr || (wanted != nullptr && wanted != value.m_class)) {
        LogMsgError(function, "Field %d (%s) of %s does not take a message of class [%s]", position,
                    def->name, m_class->qualifiedName.c_str(), value.getClassName());
        return false;
    }
    return true;
}

// Both checks come before the copy, so a refused object costs no deep copy, and the finished box
// is then moved into the slot.
bool CNMessageBase::SetObject(int position, const CNMessageBase& value) {
    if (!CheckType(position, "SetObject", IsObjectType) ||
        !ClassFits(position, value, "SetObject")) {
        return false;
    }
    ObjectBox box(value);  // copy first: value may live inside this message
    Slot(position, "SetObject", true)->value = std::move(box);
    return true;
}

// Leaves the field set with an empty box, whereas unset would make isSet return false.
bool CNMessageBase::ResetObject(int position) {
    if (!CheckType(position, "ResetObject", IsObjectType)) {
        return false;
    }
    Slot(position, "ResetObject", true)->value = ObjectBox();
    return true;
}

// An unset field gives null; a field set to an empty list gives a pointer to an empty vector.
const std::vector<CNMessageBase>* CNMessageBase::GetObjectList(int position) const {
    if (!CheckType(position, "GetObjectList", IsObjectListType) || !isSet(position)) {
        return nullptr;
    }
    return &std::get<std::vector<CNMessageBase>>(Slot(position, "GetObjectList")->value);
}

std::vector<CNMessageBase>* CNMessageBase::MutableObjectList(int position) {
    if (!CheckType(position, "MutableObjectList", IsObjectListType)) {
        return nullptr;
    }
    FieldValue* v = Slot(position, "MutableObjectList", true);
    // Only an unset field gets a new vector. A list that is already there is kept, so repeated
    // calls return the same elements.
    if (!std::holds_alternative<std::vector<CNMessageBase>>(v->value)) {
        v->value = std::vector<CNMessageBase>();
    }
    return &std::get<std::vector<CNMessageBase>>(v->value);
}

// The list is created on the first append. CheckType has already passed, so MutableObjectList
// cannot return null here.
bool CNMessageBase::AppendObject(int position, const CNMessageBase& value) {
    if (!CheckType(position, "AppendObject", IsObjectListType) ||
        !ClassFits(position, value, "AppendObject")) {
        return false;
    }
    CNMessageBase copy(value);  // value may live inside this list
    MutableObjectList(position)->push_back(std::move(copy));
    return true;
}

bool CNMessageBase::GetIntList(int position, std::vector<std::int64_t>& values) const {
    if (!CheckType(position, "GetIntList", IsIntListType) || !isSet(position)) {
        return false;
    }
    values = std::get<std::vector<std::int64_t>>(Slot(position, "GetIntList")->value);
    return true;
}

// Reads through the 64-bit version, then narrows into a separate vector. For a list of 1 and
// 2147483648 it returns false, and the caller's vector is untouched because it is replaced only
// after the loop.
bool CNMessageBase::GetIntList(int position, std::vector<int>& values) const {
    std::vector<std::int64_t> wide;
    if (!GetIntList(position, wide)) {
        return false;
    }
    std::vector<int> narrow;
    narrow.reserve(wide.size());
    for (std::int64_t v : wide) {
        if (!FitsInt(FieldType::Int32, v)) {
            LogMsgError("GetIntList", "Field %d of %s holds a value beyond 32 bits", position,
                        m_class->qualifiedName.c_str());
            return false;
        }
        narrow.push_back(static_cast<int>(v));
    }
    values = std::move(narrow);
    return true;
}

// All values are checked before any is stored, so one misfit leaves the old list whole. An empty
// span sets the field to the empty list.
bool CNMessageBase::SetIntList(int position, std::span<const std::int64_t> values) {
    if (!CheckType(position, "SetIntList", IsIntListType)) {
        return false;
    }
    const FieldDef* def = FieldAt(position);
    for (std::int64_t v : values) {
        if (!FitsInt(def->type, v)) {
            LogMsgError("SetIntList", "Value %lld does not fit field %d (%s) of %s",
                        static_cast<long long>(v), position, def->name,
                        m_class->qualifiedName.c_str());
            return false;
        }
    }
    // The new vector is complete before the old one is replaced, so the span may even view this
    // field's own list.
    Slot(position, "SetIntList", true)->value =
        std::vector<std::int64_t>(values.begin(), values.end());
    return true;
}

// Widening an int loses nothing; the type and range checks happen in the 64-bit version.
bool CNMessageBase::SetIntList(int position, std::span<const int> values) {
    std::vector<std::int64_t> wide(values.begin(), values.end());
    return SetIntList(position, std::span<const std::int64_t>(wide));
}

// The range check runs before the list is created, so a refused first value leaves the field
// unset.
bool CNMessageBase::AppendInt(int position, std::int64_t value) {
    if (!CheckType(position, "AppendInt", IsIntListType)) {
        return false;
    }
    const FieldDef* def = FieldAt(position);
    if (!FitsInt(def->type, value)) {
        LogMsgError("AppendInt", "Value %lld does not fit field %d (%s) of %s",
                    static_cast<long long>(value), position, def->name,
                    m_class->qualifiedName.c_str());
        return false;
    }
    FieldValue* v = Slot(position, "AppendInt", true);
    if (!std::holds_alternative<std::vector<std::int64_t>>(v->value)) {
        v->value = std::vector<std::int64_t>();
    }
    std::get<std::vector<std::int64_t>>(v->value).push_back(value);
    return true;
}

bool CNMessageBase::GetStringList(int position, std::vector<std::string>& values) const {
    if (!CheckType(position, "GetStringList", IsTextListType) || !isSet(position)) {
        return false;
    }
    values = std::get<std::vector<std::string>>(Slot(position, "GetStringList")->value);
    return true;
}

// An empty vector still sets the field, to an empty list.
bool CNMessageBase::SetStringList(int position, const std::vector<std::string>& values) {
    if (!CheckType(position, "SetStringList", IsTextListType)) {
        return false;
    }
    Slot(position, "SetStringList", true)->value = values;
    return true;
}

bool CNMessageBase::AppendString(int position, std::string_view value) {
    if (!CheckType(position, "AppendString", IsTextListType)) {
        return false;
    }
    FieldValue* v = Slot(position, "AppendString", true);
    if (!std::holds_alternative<std::vector<std::string>>(v->value)) {
        v->value = std::vector<std::string>();
    }
    // emplace_back builds the string in place; the conversion from string_view is explicit, so
    // push_back would not accept the view.
    std::get<std::vector<std::string>>(v->value).emplace_back(value);
    return true;
}

// The encoder takes an indent width, so the flag becomes either kIndent or 0.
int CNMessageBase::serialize(std::string& text, bool indent) const {
    return XMLEncoder::serialize(*this, text, indent ? XMLEncoder::kIndent : 0);
}

int CNMessageBase::serialize(CZuString& text, bool indent) const {
    return XMLEncoder::serialize(*this, text, indent ? XMLEncoder::kIndent : 0);
}

int CNMessageBase::unserialize(std::string_view text) {
    return XMLDecoder::unSerialize(text, *this);
}

// Comparing class pointers is enough because each class resolves to one catalog entry. An unset
// field differs from one set to 0, and two messages of no class are equal.
bool CNMessageBase::operator==(const CNMessageBase& other) const {
    return m_class == other.m_class && m_values == other.m_values;
}
