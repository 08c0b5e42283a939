// The main of test programs that use the database catalogue: the static libraries they link hold
// no code that registers it on load (only the shared library does), so it is registered here,
// once, before any test runs.
#include "platform/dbcatalog/BuiltinCatalogue.h"
#include "tests/support/runner/CaseWatch.h"

int main(int argc, char** argv) {
    platform::dbcatalog::RegisterBuiltinCatalogue();
    return testsupport::RunCases(argc, argv);
}
