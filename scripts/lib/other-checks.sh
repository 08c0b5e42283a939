#!/usr/bin/env bash
# The builds scripts/test checks after the sanitized tests: the library and its export test in
# Release, the tests marked for ThreadSanitizer, and the fuzz targets (when clang is here). None
# of them needs the sanitized tests, so scripts/test runs this while they run, at the lowest
# priority: the builds take the cores the tests leave idle. Usage: other-builds.sh JOBS
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$1

# The export list holds in every build type: an optimised build inlines what a Debug build keeps
# out of line, so the library is built once more in Release (it and the export test alone).
# Warnings stay warnings here: the Debug build holds the code to them, and g++ 12 at -O3 reports
# false ones inside std::string's inlined copies (-Wrestrict) and on strncpy copies bounded to
# fixed buffers (-Wstringop-truncation).
cmake -S . -B build-release-exports -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPD_BUILD_BENCH=OFF \
  -DUPD_WERROR=OFF >/dev/null
cmake --build build-release-exports -j "$jobs" --target updatepatches library_exports_test
echo "other-builds: Release export test built"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUPD_SANITIZE=thread -DUPD_BUILD_BENCH=OFF \
  -DUPD_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target tsan_tests
echo "other-builds: ThreadSanitizer tests built"

# The fuzz targets are built with clang and libFuzzer. The two g++ builds hold the code to
# warnings as errors; clang's own warning set is left to warn here.
if command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUPD_FUZZ=ON \
    -DUPD_SANITIZE=address,undefined,fuzzer-no-link -DUPD_BUILD_BENCH=OFF -DUPD_BUILD_TESTS=ON \
    -DUPD_WERROR=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz_targets
  echo "other-builds: fuzz targets built"
fi
