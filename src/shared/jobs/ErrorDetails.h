// tErrorDetails: one argument of a job error's event message (an integer, a text or a pointer),
// in the order of the message's placeholders.
#pragma once

#include <string>

namespace nPatchDownload {

struct tErrorDetails {
    enum eErrorDescType : int {
        ERROR_DESC_INTEGER = 1,  // m_value holds the argument
        ERROR_DESC_STRING = 2,   // m_text holds it
        ERROR_DESC_POINTER = 3,  // m_pointer holds it
    };

    tErrorDetails() = default;
    // Takes the argument from where `data` points: kind 1 reads an int, kind 2 a std::string,
    // kind 3 a pointer stored there (the pointer itself is kept, not what it points to). A null
    // `data` or an unknown kind is logged and leaves the defaults (kind 2, empty text).
    tErrorDetails(eErrorDescType kind, const void* data);
    tErrorDetails(const tErrorDetails&) = default;
    tErrorDetails& operator=(const tErrorDetails&) = default;
    tErrorDetails(tErrorDetails&&) noexcept = default;
    tErrorDetails& operator=(tErrorDetails&&) noexcept = default;

    bool operator==(const tErrorDetails&) const = default;

    int m_value = 0;
    std::string m_text;
    const void* m_pointer = nullptr;
    eErrorDescType m_type = ERROR_DESC_STRING;
};

}  // namespace nPatchDownload
