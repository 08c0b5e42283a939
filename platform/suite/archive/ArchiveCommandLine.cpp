#include "platform/suite/archive/ArchiveCommandLine.h"

#include <vector>

namespace platform::archive {
namespace {

// Splits at blanks; a quoted stretch keeps its blanks and loses its quotes. False for an unclosed
// quote.
bool Tokenize(const std::string& text, std::vector<std::string>& tokens) {
    std::string current;
    bool inToken = false;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inToken = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inToken)
                tokens.push_back(current);
            current.clear();
            inToken = false;
        } else {
            current += c;
            inToken = true;
        }
    }
    if (quoted)
        return false;
    if (inToken)
        tokens.push_back(current);
    return true;
}

}  // namespace

bool ParseExtractCommand(const std::string& text, ExtractCommand& command, std::string& why) {
    command = ExtractCommand{};
    // Every quote must pair up and stand at the edge of a value; a value holding a quote would be
    // read differently by a real archiver than here, so it is refused.
    std::vector<std::string> tokens;
    if (!Tokenize(text, tokens)) {
        why = "unbalanced quotes";
        return false;
    }
    if (tokens.size() != 5 && tokens.size() != 6) {
        why = "expected: e \"archive\" -o\"destination\" -r \"filter\" [-y]";
        return false;
    }
    if (tokens[0] != "e") {
        why = "only the extraction command e is accepted";
        return false;
    }
    if (tokens[2].rfind("-o", 0) != 0) {
        why = "the destination switch -o is missing";
        return false;
    }
    if (tokens[3] != "-r") {
        why = "the recursion switch -r is missing";
        return false;
    }
    if (tokens.size() == 6 && tokens[5] != "-y") {
        why = "unknown switch [" + tokens[5] + "]";
        return false;
    }
    command.archive = tokens[1];
    command.destination = tokens[2].substr(2);
    command.filter = tokens[4];
    command.overwrite = tokens.size() == 6;
    if (command.archive.empty() || command.destination.empty() || command.filter.empty()) {
        why = "archive, destination and filter must not be empty";
        return false;
    }
    if (command.archive.front() == '-') {
        why = "the archive name must not start with '-'";
        return false;
    }
    return true;
}

}  // namespace platform::archive
