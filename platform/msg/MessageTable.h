#pragma once
// The declarative description of an XML message class.
//
// A message class is nothing but a table: its message subsystem and index (the pair by which
// CNMessageBase builds it), its 32-bit tag id (subsystem in the high byte) and, per field, the
// position, the small field id, the 24-bit field hash, the name used in the XML text form and the
// value type. A tag or hash of 0 in a table means "derive it": the catalog (MessageCatalog.h)
// computes it deterministically and never lets it collide with a value that a table gives.
//
// Adding a class: write its FieldDef array and ClassDef in the header of its family under
// platform/msg/classes/, derive its C++ type from CNMessageOf<kThatClassDef> with its field
// constants taken from the array (kName = FieldPosition(tables::kThatFields, "name"), so that
// a constant can never name another position than its row), and list the ClassDef
// in the family's array at the end of that header. A new family header is listed once in
// MessageFamilies.cpp. The pinned-value test (tests/platform/msg) then shows every derived value.
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::msg {

// Value types of a field. Integer fields of every width are read as 64-bit values.
enum class FieldType : std::uint8_t {
    Int32,
    UInt32,
    Int64,
    UInt64,
    Text,        // a text (any bytes)
    PText,       // a protected text with an encryption type; never logged in the clear
    Object,      // one contained message (set, set but holding none, or unset)
    ObjectList,  // a list of contained messages
    Int32List,
    Int64List,
    TextList,
};

struct FieldDef {
    int position;        // position in the message (1-based; a few of the suite's classes use 0)
    int id;              // the small field id ("position/id" in the documents)
    std::uint32_t hash;  // 24-bit field hash; 0 = derived from the name
    const char* name;    // element or attribute name in the XML text form
    FieldType type;
    const char* objectClass = nullptr;  // Object/ObjectList: qualified class name, or any class
};

struct ClassDef {
    const char* nameSpace;  // "UpdatePatches", "TMMsg", "EVGui", "App"
    const char* name;       // class name; also the element name in the XML text form
    int subsystem;          // message subsystem (23 update, 12 job, 13 console, 30 application...)
    int index;              // index of the class within its subsystem
    std::uint32_t tag;      // 32-bit tag id, subsystem in the high byte; 0 = derived
    std::span<const FieldDef> fields;
};

// The position of the field named `name` in a class's field table, computed while compiling: a
// name that is not in the table, or is in it twice, does not compile. The message classes take
// their field constants from here, so the constants and the FieldDef rows cannot drift.
consteval int FieldPosition(std::span<const FieldDef> fields, std::string_view name) {
    int position = -1;
    for (const FieldDef& f : fields) {
        if (std::string_view(f.name) == name) {
            if (position != -1)
                throw "FieldPosition: the field name is in the table twice";
            position = f.position;
        }
    }
    if (position == -1)
        throw "FieldPosition: no field of that name in the table";
    return position;
}

// The tag id a class's table gives, computed while compiling, for code that recognises a message
// by its tag (a switch over tags, a table of handlers). A class whose table leaves the tag to be
// derived (0) does not compile here: its tag is only known to the catalog at run time.
consteval std::uint32_t GivenTag(const ClassDef& def) {
    if (def.tag == 0)
        throw "GivenTag: the class's tag is derived, not given by its table";
    return def.tag;
}

// Indices of classes that no document numbers are taken from kFirstFreeIndex upwards, per
// subsystem, in the order the classes were added; the catalog refuses duplicates.
inline constexpr int kFirstFreeIndex = 900;

}  // namespace platform::msg
