// A database for one measurement run: a SQLite file in a temporary folder, or a schema of its own
// on the PostgreSQL server named by UPD_TEST_PG. Removed when the object goes.
#pragma once

#include <string>

class BenchDatabase {
  public:
    enum class Engine { SQLite, PostgreSQL };
    explicit BenchDatabase(Engine engine);
    ~BenchDatabase();
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;

    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
    // Runs statements on a connection of its own (loading data).
    bool Exec(const std::string& sql);

  private:
    Engine m_engine;
    bool m_ok = false;
    std::string m_error;
    std::string m_folder;
    std::string m_schema;
    std::string m_connection;
};
