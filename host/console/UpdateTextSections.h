// The console text of a client's updates ("ServicePack:24,MissingUpdates:,56", with "Node : NAME"
// parts for the central server's nodes), as readable sections: per machine its service pack
// (and the packages that lack it), its missing and its additional updates, one line each.
#pragma once

#include <string>

namespace host {

// The sections of the text; a text without any of its tags is given back as it is.
std::string UpdateTextSections(const std::string& text);

}  // namespace host
