// Fuzz target of the XML message decoder: any input either fails cleanly or decodes into a
// message that writes and reads back to an equal message.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/msg/UpdateMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<CNMessageBase> message = XMLDecoder::Decode(text);
    UpdatePatches::CacheOpReq request;
    XMLDecoder::unSerialize(text, request);
    TMMsg::JobOption job;
    XMLDecoder::unSerialize(text, job);
    if (message != nullptr) {
        std::string written;
        if (XMLEncoder::serialize(*message, written, 0) != XMLStatus::Ok) {
            __builtin_trap();  // whatever was read must be writable
        }
        std::unique_ptr<CNMessageBase> again = XMLDecoder::Decode(written);
        if (again == nullptr || !(*again == *message)) {
            __builtin_trap();
        }
    }
    return 0;
}
