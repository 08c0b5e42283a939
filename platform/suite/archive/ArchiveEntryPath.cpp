/*
 * Turns archive entry names and link targets into path components relative to the destination,
 * working on the text alone. Both use one splitter but differ on "..": a name holding it is
 * refused, while a target may climb as long as it stays inside.
 */
#include "platform/suite/archive/ArchiveEntryPath.h"

namespace platform::archive {
namespace {

// Splits at "/" and drops empty and "." components.
PathParts SplitComponents(const std::string& text) {
    PathParts parts;
    size_t start = 0;
    // With `<=` a trailing empty part is visited and dropped, and start = size + 1 ends the loop:
    // "a//./b/" gives a and b.
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool SplitEntryName(const std::string& name, PathParts& parts, std::string& why) {
    parts.clear();
    if (name.empty()) {
        why = "the entry has no name";
        return false;
    }
    if (name.front() == '/') {
        why = "the entry name is absolute";
        return false;
    }
    PathParts split = SplitComponents(name);
    // Even "a/../b" is refused. A name such as "." passes with no parts.
    for (const auto& part : split) {
        if (part == "..") {
            why = "the entry name climbs out of the destination";
            return false;
        }
    }
    parts = std::move(split);
    return true;
}

bool ResolveLinkTarget(const PathParts& linkParts, const std::string& target,
                       const std::set<std::string>& otherLinks, PathParts& resolved,
                       std::string& why) {
    resolved.clear();
    if (target.empty()) {
        why = "the link has no target";
        return false;
    }
    if (target.front() == '/') {
        why = "the link target is absolute";
        return false;
    }
    // Relative targets start from the folder that holds the link.
    PathParts current(linkParts.begin(), linkParts.empty() ? linkParts.end() : linkParts.end() - 1);
    for (auto& part : SplitComponents(target)) {
        // Looks up the folder reached so far before each step, because behind a link ".." would
        // lead elsewhere than computed here. For link a/b/l with target ../c the lookups are a/b,
        // then a, and the result is a/c.
        if (!current.empty() && otherLinks.count(JoinParts(current)) != 0) {
            why = "the link target passes through another link";
            return false;
        }
        if (part == "..") {
            if (current.empty()) {
                why = "the link target leaves the destination";
                return false;
            }
            current.pop_back();
        } else {
            current.push_back(std::move(part));
        }
    }
    resolved = std::move(current);
    return true;
}

// Also builds the lookup key for otherLinks, so that set must hold paths in this form, without a
// leading slash.
std::string JoinParts(const PathParts& parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty())
            text += '/';
        text += part;
    }
    return text;
}

}  // namespace platform::archive
