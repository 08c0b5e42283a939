#pragma once
// CNMessageBase: one XML message, an instance of a class described by a table (MessageTable.h).
//
// Fields are addressed by position (PositionOfId / PositionOfHash / PositionOfName map the other
// addresses to it). Every field has an "is set" state: an unset field is distinct from a field set
// to 0, to the empty text or to the empty list; an object field can also be set while holding no
// object. Setters check the field's type (and an object's class, and an integer's range) and
// return false with a logged reason when it does not fit. Copies are deep.
//
// The C++ type of a class is CNMessageOf<its ClassDef> (or a class derived from it); a message
// whose class is only known at run time is a plain CNMessageBase built from (subsystem, index).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/CZuString.h"
#include "platform/base/Export.h"
#include "platform/msg/MessageTable.h"

namespace platform::msg {
struct ResolvedClass;
struct FieldValue;
// The catalog entry of a table; logs and returns null when the table is not in the catalog.
UPD_EXPORT const ResolvedClass* ResolveClass(const ClassDef& def);
}  // namespace platform::msg

class UPD_EXPORT CNMessageBase {
  public:
    // A message of no class: IsValid() is false and every field access fails.
    CNMessageBase();
    // The class registered as (subsystem, index); an unknown pair is logged and gives no class.
    CNMessageBase(int subsystem, int index);
    explicit CNMessageBase(const platform::msg::ResolvedClass* cls);
    CNMessageBase(const CNMessageBase& other);
    CNMessageBase(CNMessageBase&& other) noexcept;
    CNMessageBase& operator=(const CNMessageBase& other);
    CNMessageBase& operator=(CNMessageBase&& other) noexcept;
    virtual ~CNMessageBase();

    bool IsValid() const { return m_class != nullptr; }
    const platform::msg::ResolvedClass* GetClass() const { return m_class; }
    int getSubsystem() const;
    int getIndex() const;
    std::uint32_t getTagID() const;
    std::string getTagName() const;    // "Tag_<Class>"; "Tag_Unknown" without a class
    const char* getClassName() const;  // qualified name; "" without a class

    // Field addresses; each returns the position, or 0 when the class has no such field (FieldAt
    // tells a field at position 0 from none).
    int PositionOfId(int id) const;
    int PositionOfHash(std::uint32_t hash) const;
    int PositionOfName(std::string_view name) const;
    const platform::msg::FieldDef* FieldAt(int position) const;

    bool isSet(int position) const;
    void unset(int position);
    void clear();  // every field unset

    // Integers of any width; values are range-checked against the field's type.
    bool GetInt(int position, std::int64_t& value) const;
    bool GetUInt64(int position, std::uint64_t& value) const;
    std::int64_t GetIntOr(int position, std::int64_t fallback) const;
    bool SetInt(int position, std::int64_t value);
    bool SetUInt64(int position, std::uint64_t value);

    // Texts.
    bool GetString(int position, std::string& value) const;
    std::string GetStringOr(int position, std::string_view fallback = {}) const;
    // The text of a set text field without a copy (for readers of long lists); null when the
    // field is unset or not a text. It stays valid until the field changes or the message goes.
    const std::string* PeekString(int position) const;
    bool SetString(int position, std::string_view value);

    // Protected texts carry an encryption type; their values are never logged.
    bool GetPString(int position, std::string& value, int* encryptionType = nullptr) const;
    bool SetPString(int position, std::string_view value, int encryptionType);

    // Objects: a set field may hold an object or none (ResetObject).
    const CNMessageBase* GetObject(int position) const;
    CNMessageBase* GetObject(int position);
    bool SetObject(int position, const CNMessageBase& value);
    bool ResetObject(int position);

    // Lists of objects. The mutable view sets the field (empty) when it was unset; the encoder
    // refuses elements of another class than the field's.
    const std::vector<CNMessageBase>* GetObjectList(int position) const;
    std::vector<CNMessageBase>* MutableObjectList(int position);
    bool AppendObject(int position, const CNMessageBase& value);
    // Instantiated by each module for itself (UPD_LOCAL, platform/base/Export.h).
    template <class T>
    UPD_LOCAL bool GetObjectList(int position, std::vector<T>& out) const;
    template <class Container>
    UPD_LOCAL bool SetObjectList(int position, const Container& items);

    // Lists of integers and texts.
    bool GetIntList(int position, std::vector<std::int64_t>& values) const;
    bool GetIntList(int position, std::vector<int>& values) const;
    bool SetIntList(int position, std::span<const std::int64_t> values);
    bool SetIntList(int position, std::span<const int> values);
    bool AppendInt(int position, std::int64_t value);
    bool GetStringList(int position, std::vector<std::string>& values) const;
    bool SetStringList(int position, const std::vector<std::string>& values);
    bool AppendString(int position, std::string_view value);

    // XML text form (XMLEncoder / XMLDecoder); 0 on success, else an XMLStatus code.
    int serialize(std::string& text, bool indent = false) const;
    int serialize(CZuString& text, bool indent = false) const;
    int unserialize(std::string_view text);

    // Deep equality of class and field values.
    bool operator==(const CNMessageBase& other) const;

  protected:
    explicit CNMessageBase(const platform::msg::ClassDef& def);

  private:
    friend class XMLDecoder;
    friend class XMLEncoder;
    // The class is exported for its type information and its public members (messages of the
    // classes in the headers derive from it and are built outside the library); its helpers stay
    // inside, except ClassFits, which SetObjectList (a template every module instantiates for
    // itself) calls.
    UPD_LOCAL platform::msg::FieldValue* Slot(int position, const char* function, bool forWrite);
    UPD_LOCAL const platform::msg::FieldValue* Slot(int position, const char* function) const;
    UPD_LOCAL bool CheckType(int position, const char* function, bool (*accepts)(int)) const;
    bool ClassFits(int position, const CNMessageBase& value, const char* function) const;
    UPD_LOCAL void ClearObjectList(int position);

    const platform::msg::ResolvedClass* m_class = nullptr;
    std::vector<platform::msg::FieldValue> m_values;
};

// The C++ type of one message class: built empty with the class of its table.
template <const platform::msg::ClassDef& Def>
class CNMessageOf : public CNMessageBase {
  public:
    CNMessageOf() : CNMessageBase(Resolved()) {}
    // A copy of a message of the same class; another class is logged and leaves this one empty.
    explicit CNMessageOf(const CNMessageBase& other) : CNMessageBase(Resolved()) { Assign(other); }

    static const platform::msg::ClassDef& Definition() { return Def; }
    static const platform::msg::ResolvedClass* Resolved() {
        static const platform::msg::ResolvedClass* const resolved =
            platform::msg::ResolveClass(Def);
        return resolved;
    }
    // Copies a message of the same class; false (and unchanged) for another class.
    bool Assign(const CNMessageBase& other) {
        if (other.GetClass() != Resolved() || Resolved() == nullptr) {
            return false;
        }
        CNMessageBase::operator=(other);
        return true;
    }
};

template <class T>
bool CNMessageBase::GetObjectList(int position, std::vector<T>& out) const {
    const std::vector<CNMessageBase>* items = GetObjectList(position);
    if (items == nullptr) {
        return false;
    }
    std::vector<T> result;
    result.reserve(items->size());
    for (const CNMessageBase& item : *items) {
        result.emplace_back(item);
    }
    out = std::move(result);
    return true;
}

template <class Container>
bool CNMessageBase::SetObjectList(int position, const Container& items) {
    for (const auto& item : items) {
        if (!ClassFits(position, item, "SetObjectList")) {
            return false;
        }
    }
    std::vector<CNMessageBase>* list = MutableObjectList(position);
    if (list == nullptr) {
        return false;
    }
    list->clear();
    list->reserve(items.size());
    for (const auto& item : items) {
        list->emplace_back(static_cast<const CNMessageBase&>(item));
    }
    return true;
}
