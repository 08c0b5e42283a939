// libFuzzer target of the session layer's frame reader: frames, and the payloads the session
// layer reads itself (attach, file push, abort status).
#include "tests/platform/net/FrameFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nettest::FuzzFrames(data, size);
    return 0;
}
