/*
 * Turns text into printable lines and writes them to standard output. SayLines splits the text
 * with PrintableLines before it calls Say, because Say would show a line feed escaped instead of
 * breaking there.
 */
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string_view>

#include "platform/base/PrintableText.h"
#include "tools/peer/PeerOutput.h"

namespace peer {

void Say(const std::string& line) {
    static std::mutex mutex;
    // One mutex serves every caller and is held until the flush ends, so lines from different
    // threads cannot mix.
    std::lock_guard lock(mutex);
    // Lines carry names and texts from the other side: control characters are shown, not sent
    // to the terminal.
    std::cout << platform::base::PrintableText(line) << std::endl;
}

std::vector<std::string> PrintableLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        // `end > start` keeps an empty line from looking at the character before it. For "a\r\n",
        // end is 2 and the length 1.
        const std::size_t length =
            end > start && text[end - 1] == '\r' ? end - 1 - start : end - start;
        lines.push_back(
            platform::base::PrintableText(std::string_view(text).substr(start, length)));
    }
    // After "a\n", start is 2, the text's size, so nothing is added.
    if (start < text.size() || lines.empty())
        lines.push_back(platform::base::PrintableText(std::string_view(text).substr(start)));
    return lines;
}

void SayLines(const std::string& prefix, const std::string& text) {
    for (const std::string& line : PrintableLines(text)) Say(prefix + line);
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
