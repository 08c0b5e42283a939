/*
 * Builds test messages from a class description, so no class needs sample data written by hand.
 * Sample walks the resolved fields and picks a setter by field type, TextFor and IntFor supply the
 * values, and nested objects come from Sample calling itself with a smaller depth. Nothing is
 * random: the same arguments give the same values again.
 */
#include "tests/platform/msg/SampleMessages.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

using platform::msg::FieldType;

namespace msgtest {

namespace {

using namespace std::string_view_literals;

// Texts that exercise escaping, line ends that readers may strip, non-ASCII and non-XML bytes.
constexpr std::string_view kTexts[] = {
    "plain"sv,
    "<a href=\"x\">&amp; 'q'</a>"sv,
    "line one\r\nline two\ttab"sv,
    "  leading and trailing  "sv,
    "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"sv,
    "nul\0and\x01"
    "control"sv,
    "\xFF\xFE invalid utf-8"sv,
};

// The sum wraps around the seven texts, so neighbouring positions get different ones: position 6
// with salt 1 gives 7 % 7 = 0, "plain". Building the string from a string_view carries the length
// along, which keeps the bytes after an embedded nul.
std::string TextFor(int position, int salt) {
    return std::string(kTexts[static_cast<size_t>(position + salt) % std::size(kTexts)]);
}

// Even positions get the type's maximum and odd ones its minimum, so an odd UInt32 field holds 0
// even in a Full message. UInt64 has its own case in Sample because its maximum does not fit this
// return type.
std::int64_t IntFor(FieldType type, int position) {
    bool high = position % 2 == 0;
    switch (type) {
        case FieldType::Int32:
        case FieldType::Int32List:
            return high ? std::numeric_limits<std::int32_t>::max()
                        : std::numeric_limits<std::int32_t>::min();
        case FieldType::UInt32:
            return high ? std::numeric_limits<std::uint32_t>::max() : 0;
        case FieldType::Int64:
        case FieldType::Int64List:
            return high ? std::numeric_limits<std::int64_t>::max()
                        : std::numeric_limits<std::int64_t>::min();
        default:
            return 7;
    }
}

}  // namespace

CNMessageBase Sample(const platform::msg::ResolvedClass* cls, Fill fill, int depth) {
    CNMessageBase message(cls);
    if (fill == Fill::Unset) {
        return message;
    }
    bool full = fill == Fill::Full;
    for (const auto& field : cls->fields) {
        int pos = field.def->position;
        switch (field.def->type) {
            case FieldType::Int32:
            case FieldType::UInt32:
            case FieldType::Int64:
                message.SetInt(pos, full ? IntFor(field.def->type, pos) : 0);
                break;
            case FieldType::UInt64:
                message.SetUInt64(pos, full ? std::numeric_limits<std::uint64_t>::max() : 0);
                break;
            case FieldType::Text:
                message.SetString(pos, full ? TextFor(pos, 0) : "");
                break;
            case FieldType::PText:
                message.SetPString(pos, full ? TextFor(pos, 1) : "", full ? 3 : 0);
                break;
            case FieldType::Object:
                // The depth check ends the recursion even for a class that contains itself.
                // Starting from 2, objects are nested at depths 1 and 0, and those at 0 have their
                // own object fields reset.
                if (full && depth > 0 && field.objectClass != nullptr) {
                    message.SetObject(pos, Sample(field.objectClass, fill, depth - 1));
                } else {
                    message.ResetObject(pos);
                }
                break;
            case FieldType::ObjectList:
                // Done before the check so that the list counts as set even when nothing is
                // appended, as with Empty or at depth 0.
                message.MutableObjectList(pos);
                if (full && depth > 0 && field.objectClass != nullptr) {
                    message.AppendObject(pos, Sample(field.objectClass, Fill::Full, depth - 1));
                    message.AppendObject(pos, Sample(field.objectClass, Fill::Empty, depth - 1));
                }
                break;
            case FieldType::Int32List:
            case FieldType::Int64List: {
                std::vector<std::int64_t> values;
                if (full) {
                    // Fixed positions 1 and 2 instead of pos give each list the minimum, 0 and the
                    // maximum.
                    values = {IntFor(field.def->type, 1), 0, IntFor(field.def->type, 2)};
                }
                message.SetIntList(pos, std::span<const std::int64_t>(values));
                break;
            }
            case FieldType::TextList: {
                std::vector<std::string> values;
                if (full) {
                    values = {TextFor(pos, 1), "", TextFor(pos, 2), TextFor(pos, 5)};
                }
                message.SetStringList(pos, values);
                break;
            }
        }
    }
    return message;
}

}  // namespace msgtest
