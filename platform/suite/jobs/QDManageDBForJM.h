// The job manager's database access: the status each job reported for each client
// (JMZulmarinUpdateStatus), the client statuses the library knows (PatchClientStatus), and the
// remote cache chosen for a client within a job (JMRemoteCacheClient).
//
// A status is refused (false, logged) for a job id below 1, or a client id below 1 together with
// an empty client name; a client given only by name is looked up by name (without regard to
// case) and refused when unknown.
#pragma once

#include <map>
#include <string>

class DBtran;

class QDManageDBForJM {
  public:
    // The state of a client in a job: 1 completed; 0 failed, 2 killed and 3 no longer reachable
    // end the job for the client without completion; a row's first status starts it running.
    static constexpr int kClientStateFailed = 0;
    static constexpr int kClientStateCompleted = 1;
    static constexpr int kClientStateKilled = 2;
    static constexpr int kClientStateUnreachable = 3;
    static constexpr int kClientStateRunning = 4;

    QDManageDBForJM() = default;

    // The numeric form: the status's event message id is taken from PatchClientStatus.
    bool updateZulmarinUpdateStatus(long long jobId, int clientId, int jobStatus, DBtran* tran,
                                    int trelloxId, const char* clientName);
    // The form with an event message: any object with GetMessageID() (the event container).
    template <typename Message>
    bool updateZulmarinUpdateStatus(long long jobId, int clientId, int jobStatus,
                                    const Message& message, DBtran* tran, int trelloxId,
                                    const char* clientName) {
        return updateZulmarinUpdateStatusWithMessage(jobId, clientId, jobStatus,
                                                     static_cast<long long>(message.GetMessageID()),
                                                     tran, trelloxId, clientName);
    }
    bool updateZulmarinUpdateStatusWithMessage(long long jobId, int clientId, int jobStatus,
                                               long long messageId, DBtran* tran, int trelloxId,
                                               const char* clientName);

    // Loads the known client statuses (status -> short name); false on a database error.
    bool PopulateJMStatusList(DBtran* tran = nullptr);
    const std::map<int, std::string>& getJMStatusList() const { return m_statusList; }

    // The managed domain's id: the global parameter "Default Trellox Id", else the setting
    // "Base"/"nTrelloxId", else 2.
    int getDefaultTrelloxID();

    bool insertRemoteCacheClient(long long jobId, int trelloxId, int clientId, int cacheClientId,
                                 DBtran* tran);
    // The status last stored for the job and client; false when there is none or on error.
    bool getZulmarinUpdateClientStatus(long long jobId, int clientId, int& status, DBtran* tran,
                                       int trelloxId, const char* clientName);
    // The same with the client's state in the job.
    bool getZulmarinUpdateClientStatus(long long jobId, int clientId, int& status, int& state,
                                       DBtran* tran, int trelloxId, const char* clientName);
    // Sets the client's state in the job; false when the job holds no status for the client.
    bool setZulmarinUpdateClientState(long long jobId, int clientId, int state, DBtran* tran);

  private:
    int ResolveClient(int clientId, const char* clientName, DBtran* tran, std::string* name);

    std::map<int, std::string> m_statusList;
};
