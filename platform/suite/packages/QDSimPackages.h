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

    // The version a client runs, as the stored procedure "simGetClientPackageFullVersion"
    // answers it: the highest over the client's installed-package records, or over its records
    // of `packageId` when that is not 0 (0 means any package; the central server's own version
    // is asked for so). Release number (release id - 5) with that release's build, service pack
    // major and minor, and the transaction, revision and update-pack fields of the stored version
    // text. 0, 100 when the client has no such record, 1000 (also for a procedure that is not
    // registered or an answer that cannot be read).
    int GetClientPackageFullVersion(int clientId, int packageId, FullVersion& version);
};
