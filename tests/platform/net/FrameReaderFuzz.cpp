// libFuzzer entry for the frame reader (built only with clang: see CMakeLists.txt).
#include "tests/platform/net/FrameFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nettest::FuzzFrames(data, size);
    return 0;
}
