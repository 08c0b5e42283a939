// The install library's database interfaces: a base holding a text and a logger, a reader and a
// writer interface.
#pragma once

#include <string>

#include "platform/log/EvDebug.h"

class DBtran;

// The install library's logger.
class QDSimLog : public EvDebug {};

class QdInstallManagerDBInterface {
  public:
    explicit QdInstallManagerDBInterface(DBtran* tran = nullptr) : m_tran(tran) {}
    virtual ~QdInstallManagerDBInterface() = default;

  protected:
    std::string m_text;
    QDSimLog m_log;
    DBtran* m_tran;
};

class QdInstallManagerDBReaderInterface : public QdInstallManagerDBInterface {
  public:
    using QdInstallManagerDBInterface::QdInstallManagerDBInterface;
    ~QdInstallManagerDBReaderInterface() override = default;
};

class QdInstallManagerDBWriterInterface : public QdInstallManagerDBInterface {
  public:
    using QdInstallManagerDBInterface::QdInstallManagerDBInterface;
    ~QdInstallManagerDBWriterInterface() override = default;
};
