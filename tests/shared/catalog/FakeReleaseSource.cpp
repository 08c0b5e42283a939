/*
 * Puts the rows and the factory in place before emptying the release table, so the next fill reads
 * them; the destructor takes both away again.
 */
#include "tests/shared/catalog/FakeReleaseSource.h"

#include "src/shared/catalog/ReleaseTable.h"

namespace sharedtest {

ScopedCatalogue::ScopedCatalogue(std::vector<ReleaseRow> rows, int finalStatus) {
    Catalogue() = FakeCatalogue{std::move(rows), finalStatus, false, 0};
    SetReleaseRowSourceFactory(&FakeReleaseSource::Make);
    ClearReleasesSupported();
}

ScopedCatalogue::~ScopedCatalogue() {
    SetReleaseRowSourceFactory(nullptr);
    ClearReleasesSupported();
    Catalogue() = FakeCatalogue{};
}

}  // namespace sharedtest
