// The main of test programs that use the database catalogue: the static libraries they link hold
// no code that registers it on load (only the shared library does), so it is registered here,
// once, before any test runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dbcatalog/BuiltinCatalogue.h"

int main(int argc, char** argv) {
    platform::dbcatalog::RegisterBuiltinCatalogue();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
