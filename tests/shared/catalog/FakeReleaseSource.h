// A release catalogue for tests: the rows SetReleasesSupported reads, then a final status.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/shared/catalog/ReleaseRowSource.h"

namespace sharedtest {

struct FakeCatalogue {
    std::vector<ReleaseRow> rows;  // newest first, as the statement orders them
    int finalStatus = 100;         // after the rows: 100 no more rows, else an error
    bool nullRow = false;          // the statement has no row buffer
    int opened = 0;                // how often the catalogue was read
};

inline FakeCatalogue& Catalogue() {
    static FakeCatalogue catalogue;
    return catalogue;
}

class FakeReleaseSource : public IReleaseRowSource {
  public:
    int getNextRow() override {
        if (m_next < Catalogue().rows.size()) {
            m_row = Catalogue().rows[m_next++];
            return 0;
        }
        return Catalogue().finalStatus;
    }
    const ReleaseRow* GetRow() const override { return Catalogue().nullRow ? nullptr : &m_row; }
    std::string GetErrorText() const override { return "deadlock victim"; }

    static std::unique_ptr<IReleaseRowSource> Make() {
        ++Catalogue().opened;
        return std::make_unique<FakeReleaseSource>();
    }

  private:
    size_t m_next = 0;
    ReleaseRow m_row;
};

// Installs a catalogue of these rows and empties the release table; restores both afterwards.
class ScopedCatalogue {
  public:
    explicit ScopedCatalogue(std::vector<ReleaseRow> rows, int finalStatus = 100);
    ~ScopedCatalogue();
    ScopedCatalogue(const ScopedCatalogue&) = delete;
    ScopedCatalogue& operator=(const ScopedCatalogue&) = delete;
};

}  // namespace sharedtest
