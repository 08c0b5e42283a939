// Where SetReleasesSupported reads the release catalogue from. The database bindings install the
// reader of the table "simAllVeltraneRel" when the library is loaded: a statement of the binding
// SimAllVeltraneRel without a transaction, isolation type 4, ordered "id DESC" (newest first),
// fetched with getNextRow. Until one is installed the release table cannot be filled from the
// database (SetReleasesSupported logs that and returns false).
#pragma once

#include <memory>
#include <string>

// One row of the release catalogue: the release text as stored ("11.0" or "11") and its id.
struct ReleaseRow {
    std::string release;
    int id = 0;
};

class IReleaseRowSource {
  public:
    virtual ~IReleaseRowSource() = default;
    // Fetches the next row: 0 a row was fetched (GetRow), 100 no more rows, anything else an
    // error (GetErrorText).
    virtual int getNextRow() = 0;
    // The row fetched last; null when the statement has no row buffer.
    virtual const ReleaseRow* GetRow() const = 0;
    virtual std::string GetErrorText() const = 0;
};

// Opens a fresh read of the catalogue; null when the statement could not be prepared.
using ReleaseRowSourceFactory = std::unique_ptr<IReleaseRowSource> (*)();

// Installs the reader and returns the one installed before (null for none). Safe at load time.
ReleaseRowSourceFactory SetReleaseRowSourceFactory(ReleaseRowSourceFactory factory);
