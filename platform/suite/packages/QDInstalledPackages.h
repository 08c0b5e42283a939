// The installed-package records of clients: rows of SimInstalledPackages, one per client and SIM
// package (the newest row, highest ID, counts when older ones exist). Every operation works on
// the transaction given to the constructor (or on a pooled autocommit connection).
//
// Results: 0 success, 100 no such record (where stated), 1000 a database error (logged).
#pragma once

#include <string>
#include <vector>

#include "platform/db/statement/DBValue.h"
#include "platform/suite/packages/QdInstallManagerDBInterface.h"
#include "platform/suite/packages/SimInstalledPackages.h"

class FullVersion;

class QDInstalledPackages : public QdInstallManagerDBWriterInterface {
  public:
    explicit QDInstalledPackages(DBtran* tran = nullptr)
        : QdInstallManagerDBWriterInterface(tran) {}
    ~QDInstalledPackages() override = default;

    // Records what a client reports for one package: release id (release number + 5), service
    // pack major and minor, the version's folder-name text (FullVersion format 4), and the
    // additional and missing updates. The package counts as installed afterwards.
    int SetUpdateInfo(int clientId, int packageId, const FullVersion& version,
                      const std::string& additionalPatches, const std::string& missingPatches);
    // Recomputes the baseline of the records of a client (0: every client) and package (0: every
    // package) against the central server's own records (client 2), which stand for the patch
    // level of the central software cache: the central server's records match (1); a package the
    // central server does not have is unknown (0); otherwise a lower service pack (major, minor)
    // or a list of missing updates is below (2), a higher one above (4), the same one matches (1).
    // `flag` is kept for the callers' sake.
    int ResetClientBaseline(int clientId, int flag, int packageId);
    int SetBaseline(int clientId, int packageId, int baseline);
    // The ids of the packages installed on the client, ascending.
    int GetListOfInstalledPackages(int clientId, std::vector<int>& packageIds);
    // The record of one package: 0, 100 when there is none, 1000.
    int GetOneRow(int clientId, int packageId, SimInstalledPackages_t& row);
    // Creates or updates the record with an install state (1 installed, 0 not) and a reason.
    // `outCode` receives the same result.
    int SetPackageInstallState(int clientId, int packageId, int releaseId, const char* reason,
                               int state, int& outCode);
    // Deletes the records of one package (0 also when there were none).
    int DeletePackageInfo(int clientId, int packageId, int& outCode);
    int IsPackageInstalled(int clientId, int packageId, bool& installed);
    // 0 when a record was read, 100 when there is none (then not installed), 1000 on error.
    int GetPackageInstallState(int clientId, int packageId, bool& installed, int& state);

  private:
    int Upsert(const char* function, int clientId, int packageId,
               const std::vector<std::pair<std::string, platform::db::DBValue>>& values);
};
