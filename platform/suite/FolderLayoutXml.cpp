/*
 * Turns a folder layout into XML text and back. Writing walks the folder tree recursively into a
 * pugixml document; reading parses the text, then copies the elements into plain structs behind
 * strict checks of attributes and kinds. The first failure leaves its reason in `why` and ends the
 * whole read. Only the structure is checked: placeholders and separators in names are taken as
 * written, since ValidateLayout is not called here.
 */
#include "platform/suite/FolderLayoutXml.h"

#include <pugixml.hpp>

#include <cstring>
#include <sstream>

namespace platform::layout {
namespace {

// The size is tested before parsing, so an oversized text costs no parse; exactly 1,048,576 bytes
// still pass.
constexpr size_t kMaxText = 1024 * 1024;
constexpr int kMaxDepth = 64;

// Leaves out what reading restores by itself: a missing kind comes back as 0 and a missing family
// as an empty string. A file's kind is written even when it is 0, because ReadKind demands one for
// files.
void WriteFolder(pugi::xml_node parent, const LayoutFolder& folder) {
    auto node = parent.append_child("Folder");
    node.append_attribute("name") = folder.name.c_str();
    if (folder.kind != 0) node.append_attribute("kind") = folder.kind;
    if (!folder.family.empty()) node.append_attribute("family") = folder.family.c_str();
    for (const auto& file : folder.files) {
        auto f = node.append_child("File");
        f.append_attribute("name") = file.name.c_str();
        f.append_attribute("kind") = file.kind;
        if (!file.family.empty()) f.append_attribute("family") = file.family.c_str();
    }
    // Files go before subfolders, whatever order they were read in; the order within each of the
    // two lists survives, which matters because the first matching node wins.
    for (const auto& child : folder.folders) WriteFolder(node, child);
}

bool OnlyAttributes(pugi::xml_node node, std::initializer_list<const char*> allowed,
                    std::string& why) {
    for (auto attr : node.attributes()) {
        bool known = false;
        for (const char* name : allowed) known = known || std::strcmp(attr.name(), name) == 0;
        if (!known) {
            why = std::string("unknown attribute [") + attr.name() + "] of <" + node.name() + ">";
            return false;
        }
    }
    return true;
}

bool ReadKind(pugi::xml_node node, bool required, int& kind, std::string& why) {
    auto attr = node.attribute("kind");
    if (!attr) {
        kind = 0;
        if (required) why = std::string("<") + node.name() + "> without a kind";
        return !required;
    }
    // The number must use up the whole value: "12" reaches the end of the stream and passes, while
    // "12a" and "12 " stop short and are refused. An empty value, or one too large for int, fails
    // the extraction.
    std::istringstream in(attr.value());
    if (!(in >> kind) || !in.eof() || kind < 0) {
        why = std::string("malformed kind [") + attr.value() + "]";
        return false;
    }
    return true;
}

bool ReadFolder(pugi::xml_node node, int depth, LayoutFolder& folder, std::string& why) {
    // The root is depth 0, so a folder at depth 64 is still read and one at depth 65 is refused,
    // which bounds the recursion.
    if (depth > kMaxDepth) {
        why = "folders nested too deep";
        return false;
    }
    if (!OnlyAttributes(node, {"name", "kind", "family"}, why) ||
        !ReadKind(node, false, folder.kind, why))
        return false;
    folder.name = node.attribute("name").value();
    folder.family = node.attribute("family").value();
    for (auto child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        if (std::strcmp(child.name(), "Folder") == 0) {
            folder.folders.emplace_back();
            // The reference to the new last element stays valid during the recursion, which adds
            // only to that child's own lists.
            if (!ReadFolder(child, depth + 1, folder.folders.back(), why)) return false;
        } else if (std::strcmp(child.name(), "File") == 0) {
            LayoutFile file;
            if (!OnlyAttributes(child, {"name", "kind", "family"}, why) ||
                !ReadKind(child, true, file.kind, why))
                return false;
            file.name = child.attribute("name").value();
            file.family = child.attribute("family").value();
            folder.files.push_back(std::move(file));
        } else {
            why = std::string("unknown element <") + child.name() + ">";
            return false;
        }
    }
    return true;
}

}  // namespace

std::string LayoutToXml(const FolderLayout& layout) {
    pugi::xml_document doc;
    auto root = doc.append_child("CacheHierarchy");
    WriteFolder(root, layout.root);
    for (const auto& os : layout.systems) {
        auto node = root.append_child("OperatingSystem");
        node.append_attribute("name") = os.name.c_str();
        node.append_attribute("family") = os.family.c_str();
        node.append_attribute("folder") = os.folder.c_str();
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default | pugi::format_no_declaration);
    return out.str();
}

bool LayoutFromXml(const std::string& text, FolderLayout& layout, std::string& why) {
    if (text.size() > kMaxText) {
        why = "the document is larger than 1 MiB";
        return false;
    }
    pugi::xml_document doc;
    // parse_doctype keeps a DOCTYPE visible so that it can be refused; entities are never expanded.
    auto parsed = doc.load_buffer(text.data(), text.size(),
                                  pugi::parse_default | pugi::parse_doctype);
    if (!parsed) {
        why = std::string("not well-formed XML: ") + parsed.description() + " at offset " +
              std::to_string(parsed.offset);
        return false;
    }
    // Filled aside and moved into `layout` as the last step, so that a failure halfway cannot
    // leave a partly read layout.
    FolderLayout result;
    pugi::xml_node root;
    for (auto node : doc.children()) {
        if (node.type() == pugi::node_doctype) {
            why = "a DOCTYPE is not accepted";
            return false;
        }
        if (node.type() == pugi::node_element) {
            // pugixml accepts several top-level elements, so a second one is refused here even
            // when it has the right name.
            if (root || std::strcmp(node.name(), "CacheHierarchy") != 0) {
                why = std::string("unexpected element <") + node.name() + ">";
                return false;
            }
            root = node;
        }
    }
    if (!root || !OnlyAttributes(root, {}, why)) {
        if (why.empty()) why = "no <CacheHierarchy> element";
        return false;
    }
    bool haveRoot = false;
    for (auto child : root.children()) {
        if (child.type() != pugi::node_element) continue;
        // A second Folder fails the haveRoot test and ends in the refusal below; OperatingSystem
        // entries may come before or after the folder.
        if (std::strcmp(child.name(), "Folder") == 0 && !haveRoot) {
            if (!ReadFolder(child, 0, result.root, why)) return false;
            haveRoot = true;
        } else if (std::strcmp(child.name(), "OperatingSystem") == 0) {
            if (!OnlyAttributes(child, {"name", "family", "folder"}, why)) return false;
            result.systems.push_back({child.attribute("name").value(),
                                      child.attribute("family").value(),
                                      child.attribute("folder").value()});
        } else {
            why = std::string("unexpected element <") + child.name() + "> in <CacheHierarchy>";
            return false;
        }
    }
    if (!haveRoot) {
        why = "no root <Folder>";
        return false;
    }
    layout = std::move(result);
    return true;
}

}  // namespace platform::layout
