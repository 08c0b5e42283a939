/*
 * Turns the comma-separated updates text into readable lines in two passes. Parse walks the pieces
 * between commas and files each under the machine begun last, remembering which list a bare piece
 * belongs to. UpdateTextSections then prints the machines in the order they were read. Whether a
 * tag was seen decides between this output and the untouched input.
 */
#include "host/console/UpdateTextSections.h"

#include <vector>

namespace host {
namespace {

struct Machine {
    std::string node;  // empty for a client that is not a node
    std::string servicePack;
    std::string missingFor;
    std::vector<std::string> missing;
    std::vector<std::string> additional;
    bool noUpdates = false;
};

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" ");
    const auto last = text.find_last_not_of(" ;");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// An empty list reads "none", so its line is still printed with a value.
std::string Joined(const std::vector<std::string>& items) {
    std::string all;
    for (const std::string& item : items) all += (all.empty() ? "" : ", ") + item;
    return all.empty() ? std::string("none") : all;
}

// Splits the text at its commas; a service pack's "[Missing for a; b; ]" holds none.
std::vector<Machine> Parse(const std::string& text, bool& tagged) {
    std::vector<Machine> machines(1);
    // Points into the last machine, so it is cleared when a node begins: emplace_back may move the
    // elements. While it is null, a bare piece is dropped.
    std::vector<std::string>* list = nullptr;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string piece =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // One past the size ends the loop; a text ending in a comma still yields a last empty
        // piece, which is ignored.
        start = comma == std::string::npos ? text.size() + 1 : comma + 1;
        if (piece.rfind("Node : ", 0) == 0) {
            tagged = true;
            // A machine with neither name nor service pack is taken over by the node, so the one
            // made up front does not print as a blank section.
            if (!machines.back().node.empty() || !machines.back().servicePack.empty())
                machines.emplace_back();
            std::string node = piece.substr(7);
            if (const auto none = node.find(" [No Updates]"); none != std::string::npos) {
                node.erase(none);
                machines.back().noUpdates = true;
            }
            machines.back().node = node;
            list = nullptr;
        } else if (piece.rfind("ServicePack:", 0) == 0) {
            tagged = true;
            std::string sp = piece.substr(12);
            if (const auto open = sp.find(" [Missing for "); open != std::string::npos) {
                // For "24 [Missing for a; b; ]", open is 2 and the tag is 14 characters long, so
                // the names start at 16; the bracket at 22 leaves "a; b; ", trimmed to "a; b".
                machines.back().missingFor =
                    Trimmed(sp.substr(open + 14, sp.rfind(']') - open - 14));
                sp.erase(open);
            }
            machines.back().servicePack = sp;
            list = nullptr;
        } else if (piece == "MissingUpdates:") {
            tagged = true;
            list = &machines.back().missing;
        } else if (piece == "AdditionalUpdates:") {
            tagged = true;
            list = &machines.back().additional;
        } else if (!piece.empty() && list != nullptr) {
            list->push_back(piece);
        }
    }
    return machines;
}

}  // namespace

std::string UpdateTextSections(const std::string& text) {
    bool tagged = false;
    const std::vector<Machine> machines = Parse(text, tagged);
    if (!tagged)
        return text;
    std::string out;
    for (const Machine& m : machines) {
        const std::string indent = m.node.empty() ? "" : "  ";
        if (!m.node.empty())
            out += "node " + m.node + "\n";
        // A node marked this way gets this one line in place of its service pack and lists.
        if (m.noUpdates) {
            out += indent + "no updates recorded\n";
            continue;
        }
        out +=
            indent + "service pack        " + (m.servicePack.empty() ? "-" : m.servicePack) + "\n";
        if (!m.missingFor.empty())
            out += indent + "  missing for       " + m.missingFor + "\n";
        out += indent + "missing updates     " + Joined(m.missing) + "\n";
        out += indent + "additional updates  " + Joined(m.additional) + "\n";
    }
    return out;
}

}  // namespace host
