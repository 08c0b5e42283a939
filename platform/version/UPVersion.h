// _UPVersion: one update pack (cumulative update, "CU"): its number, its transaction id and its
// friendly name. In a FullVersion it fills fields 8, 9 and 10 (see FullVersion.h).
#pragma once

#include <string>

class _UPVersion {
  public:
    _UPVersion() = default;
    // A null name counts as empty.
    _UPVersion(int number, long long transactionId, const std::string& name);
    _UPVersion(int number, long long transactionId, const char* name);

    int getNumber() const { return m_number; }
    long long getTransactionId() const { return m_transactionId; }
    const std::string& getName() const { return m_name; }

    // "CU<number>_<transaction id>", FullVersion format 7.
    std::string ToStr() const;

  private:
    int m_number = 0;
    long long m_transactionId = 0;
    std::string m_name;
};
