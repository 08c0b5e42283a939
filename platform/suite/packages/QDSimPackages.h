// Package lookups of the install library over the package catalogue (simPackage).
// Results: 0 success, 100 no such package, 1000 a database error (logged).
#pragma once

#include <string>

#include "platform/version/FullVersion.h"

#include "platform/suite/packages/QdInstallManagerDBInterface.h"

class QDSimPackages : public QdInstallManagerDBReaderInterface {
  public:
    explicit QDSimPackages(DBtran* tran = nullptr) : QdInstallManagerDBReaderInterface(tran) {}
    ~QDSimPackages() override = default;

    // The package's name: `useName` true gives Name, false its DisplayName (Name when that is
    // empty).
    int GetPackageNameFromId(int packageId, std::string& name, bool useName = true);
    int GetPackageIdFromName(const std::string& name, int& packageId);
};

// The versions stored for the packages of clients.
class QdInstallManagerDBReader : public QdInstallManagerDBReaderInterface {
  public:
    explicit QdInstallManagerDBReader(DBtran* tran = nullptr)
        : QdInstallManagerDBReaderInterface(tran) {}
    ~QdInstallManagerDBReader() override = default;

    // The version a client's package record holds: release number (release id - 5), service
    // pack major and minor, and the transaction, revision and update-pack fields of its stored
    // version text. 0, 100 when the client has no record of the package, 1000.
    int GetClientPackageFullVersion(int clientId, int packageId, FullVersion& version);
};
