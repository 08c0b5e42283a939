// A sample client installation: what a client of the suite holds of its packages and of the
// updates installed on them, as the peer program plays it (upd-peer serve --client-folder).
//
//   DIR/Packages/<id>/ServicePack          the package's service pack, "30\n"
//   DIR/Packages/<id>/Updates/<uid>.upd    one installed update: "installed <unix time>\n" and
//                                          its bytes
//   DIR/PushInstall/                       where the central server puts an installer's input
//
// Update <k> (1-based) of every package has the id 10 + k and was installed k days after the
// base time, so that a point-in-time removal back to a time between two of them is easy to state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace samplecache {

struct ClientFolderOptions {
    std::vector<int> packageIds{702};
    int servicePack = 30;
    int updates = 2;
    int64_t installedAt = 1700000000;  // the base time
    int fileSize = 64;
};

// Writes the folder (it may exist; its files are replaced). False with `error` when a file cannot
// be written.
bool WriteClientFolder(const std::string& folder, const ClientFolderOptions& options,
                       std::string& error);

}  // namespace samplecache
