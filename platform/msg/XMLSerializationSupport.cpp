/*
 * Answers start-up checks from the fault list of the shared message catalog: initialize looks at
 * the whole list, while each RegisterSubsystem looks just for entries starting with its own
 * namespace name.
 */
#include "platform/msg/XMLSerializationSupport.h"

#include <string>

#include "platform/msg/MessageCatalog.h"

namespace {

// True when no table fault names a class of the namespace.
bool NamespaceSound(const char* nameSpace) {
    const auto& catalog = platform::msg::MessageCatalog::Instance();
    // With the "::" a fault under a longer name such as AppExtra does not count against App.
    std::string prefix = std::string(nameSpace) + "::";
    for (const std::string& problem : catalog.Problems()) {
        if (problem.compare(0, prefix.size(), prefix) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

int XMLSerializationSupport::initialize() {
    return platform::msg::MessageCatalog::Instance().Problems().empty() ? 0 : 1;
}

bool UpdatePatches::RegisterSubsystem() {
    return NamespaceSound("UpdatePatches");
}
bool TMMsg::RegisterSubsystem() {
    return NamespaceSound("TMMsg");
}
bool EVGui::RegisterSubsystem() {
    return NamespaceSound("EVGui");
}
bool App::RegisterSubsystem() {
    return NamespaceSound("App");
}
