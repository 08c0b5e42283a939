#pragma once
// The stored value of one field of a CNMessageBase (internal to the message library).
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/msg/CNMessageBase.h"

namespace platform::msg {

struct ProtectedText {
    std::string text;
    int encryptionType = 0;
    bool operator==(const ProtectedText&) const = default;
};

// A contained object, copied deeply; a null box is "set, holding no object".
class ObjectBox {
  public:
    ObjectBox() = default;
    explicit ObjectBox(const CNMessageBase& value)
        : m_object(std::make_unique<CNMessageBase>(value)) {}
    ObjectBox(const ObjectBox& other)
        : m_object(other.m_object ? std::make_unique<CNMessageBase>(*other.m_object) : nullptr) {}
    ObjectBox(ObjectBox&&) noexcept = default;
    ObjectBox& operator=(const ObjectBox& other) {
        if (this != &other) {
            m_object = other.m_object ? std::make_unique<CNMessageBase>(*other.m_object) : nullptr;
        }
        return *this;
    }
    ObjectBox& operator=(ObjectBox&&) noexcept = default;
    CNMessageBase* get() const { return m_object.get(); }
    bool operator==(const ObjectBox& other) const {
        if (!m_object || !other.m_object) {
            return !m_object && !other.m_object;
        }
        return *m_object == *other.m_object;
    }

  private:
    std::unique_ptr<CNMessageBase> m_object;
};

// monostate = unset. Signed and 32-bit integers are kept as int64, unsigned 64-bit as uint64.
using FieldVariant =
    std::variant<std::monostate, std::int64_t, std::uint64_t, std::string, ProtectedText, ObjectBox,
                 std::vector<CNMessageBase>, std::vector<std::int64_t>, std::vector<std::string>>;

struct FieldValue {
    FieldVariant value;
    bool operator==(const FieldValue&) const = default;
};

}  // namespace platform::msg
