// The clients of a client group (APP_ClientGroupAssoc with their APP_Client rows).
#pragma once

#include <string>
#include <vector>

class DBtran;

class ClientApplicationList {
  public:
    // Appends the id and name of every client of the group, in client id order. `trelloxId`
    // (managed domain) and `flags` are accepted for the callers' sake. 0 on success, 1000 on a
    // database error (logged; the lists then keep what they held).
    static int getClientList(std::vector<int>& ids, std::vector<std::string>& names, int trelloxId,
                             int groupId, DBtran* tran, int flags);
};
