/*
 * Takes the host text of an attach apart into a host and a port by trying three shapes in turn:
 * text with a star, text that opens with a bracket, and text with exactly one colon. Text of
 * another shape is the host as it stands, on the default port. The pieces gather in a local
 * address whose host is checked last, so a refused text leaves the caller's address untouched.
 */
#include "platform/net/QdsAddress.h"

#include <charconv>
#include <vector>

#include "platform/net/frame/QdsErrorCodes.h"

namespace platform::net {
namespace {

bool ParsePort(std::string_view text, uint16_t& port) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing characters: "80x" yields 80 but stops before the x. "70000"
    // parses as an unsigned and fails the range test, before the cast could cut it short.
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool IsHostText(std::string_view host) {
    if (host.empty() || host.size() > 253)
        return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ':';
        if (!ok)
            return false;
    }
    return true;
}

QdsStatus Bad(std::string_view text) {
    return QdsStatus::Error(QDS_E_ARGUMENT, "'" + std::string(text) + "' is not a usable host");
}

}  // namespace

QdsStatus ParseQdsAddress(std::string_view text, QdsAddress& out) {
    QdsAddress address;
    if (text.find('*') != std::string_view::npos) {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        // "host*client*8500" gives three parts and "host*" gives two, the second empty. The client
        // name is split off but not stored.
        for (std::size_t star; (star = text.find('*', start)) != std::string_view::npos;
             start = star + 1)
            parts.push_back(text.substr(start, star - start));
        parts.push_back(text.substr(start));
        if (parts.size() > 3)
            return Bad(text);
        address.host = std::string(parts[0]);
        // An empty third part, as in "host*client*", keeps the default port.
        if (parts.size() > 2 && !parts[2].empty() && !ParsePort(parts[2], address.port))
            return Bad(text);
    } else if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return Bad(text);
        // For "[::1]:8500" close is 4, so the host is the three characters "::1" and the rest is
        // ":8500".
        address.host = std::string(text.substr(1, close - 1));
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !ParsePort(rest.substr(1), address.port)))
            return Bad(text);
    } else if (const std::size_t colon = text.find(':');
               colon != std::string_view::npos &&
               text.find(':', colon + 1) == std::string_view::npos) {
        address.host = std::string(text.substr(0, colon));
        if (!ParsePort(text.substr(colon + 1), address.port))
            return Bad(text);
    } else {
        address.host = std::string(text);
    }
    if (!IsHostText(address.host))
        return Bad(text);
    out = std::move(address);
    return QdsStatus::Success();
}

}  // namespace platform::net
