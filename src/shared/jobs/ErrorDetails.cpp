/*
 * Builds one message argument by reading the value behind an untyped pointer as the type its kind
 * names.
 */
#include "src/shared/jobs/ErrorDetails.h"

#include "platform/log/EvDebug.h"

namespace nPatchDownload {

tErrorDetails::tErrorDetails(eErrorDescType kind, const void* data) {
    EvDebug log;
    if (data == nullptr) {
        log.Debug("tErrorDetails", "Input param is null");
        return;
    }
    switch (kind) {
        case ERROR_DESC_INTEGER:
            m_value = *static_cast<const int*>(data);
            break;
        case ERROR_DESC_STRING:
            m_text = *static_cast<const std::string*>(data);
            break;
        case ERROR_DESC_POINTER:
            m_pointer = *static_cast<const void* const*>(data);
            break;
        default:
            log.Debug("tErrorDetails", "Unknown error description type [%d]",
                      static_cast<int>(kind));
            return;
    }
    // Set only after a value was read, so a null pointer or an unknown kind keeps the default
    // string type with empty text.
    m_type = kind;
}

}  // namespace nPatchDownload
