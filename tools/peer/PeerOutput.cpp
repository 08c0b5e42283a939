#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "platform/base/PrintableText.h"
#include "tools/peer/PeerOutput.h"

namespace peer {

void Say(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // Lines carry names and texts from the other side: control characters are shown, not sent
    // to the terminal.
    std::cout << platform::base::PrintableText(line) << std::endl;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

const char* FormatName(int format) {
    switch (format) {
        case 1:
            return "XDR";
        case 2:
            return "XML";
        case 3:
            return "attach";
        case 4:
            return "file";
        case 5:
            return "status";
    }
    return "nothing";
}

}  // namespace peer
