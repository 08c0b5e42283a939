#!/usr/bin/env bash
# The checks scripts/test runs besides the sanitized tests: the tests marked for ThreadSanitizer in
# a build of their own, the export list against a Release build of the library, and the fuzz
# targets (when clang is here), built and each run briefly. None of them needs the
# sanitized tests, so scripts/test runs this while they run. The builds run at the lowest priority
# and take the cores the tests leave idle; the ThreadSanitizer tests run at the tests' own
# priority, as soon as their build is done and beside the builds that follow (a starved case
# would only run into its time limit). Usage: other-checks.sh JOBS
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$1
source scripts/lib/list-cases.sh

# The extra builds carry line tables only (-g1): that is all a ThreadSanitizer report's or a fuzz
# crash's stacks need, and it saves the compiler about a tenth of its work per source. Both compile
# the common standard headers once (UPD_PCH, as the sanitized build does).
line_tables=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
pch=(-DUPD_PCH=ON)

# The ThreadSanitizer build is compiled with clang when it is here (the test sources in about half
# the processor time of g++ with -fsanitize=thread, the library's in three quarters), else with
# g++. The sanitized build holds the code to warnings as errors, and so does this one when g++
# builds it; clang's own warning set is left to warn here, as in the fuzz build.
#
# The thread tests that start upd-host and upd-peer start the sanitized build's (made before this
# runs): the thread checks are of the test process, and building the programs here would compile
# the host's commands and the peer, which no thread test links.
tsan_compiler=() tsan_werror=ON
if command -v clang++ >/dev/null; then
  tsan_compiler=(CC=clang CXX=clang++) tsan_werror=OFF
fi
env "${tsan_compiler[@]}" cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DUPD_SANITIZE=thread -DUPD_BUILD_BENCH=OFF "${line_tables[@]}" "${pch[@]}" \
  -DUPD_TEST_PROGRAMS_DIR="$PWD/build" -DUPD_WERROR="$tsan_werror" >/dev/null
nice -n 19 cmake --build build-tsan -j "$jobs" --target tsan_tests
echo "other-checks: ThreadSanitizer tests built"

# The ThreadSanitizer tests, half as many at once as cores (the sanitized tests have the rest);
# their output in build-tsan/tsan-tests.log, its end shown here when one fails.
tsan_tests() {
  local log=build-tsan/tsan-tests.log
  export UPD_TEST_SHARDS=1 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  list_cases build-tsan "$jobs"
  if ! ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$(((jobs + 1) / 2))" \
    -L tsan >"$log" 2>&1; then
    echo "other-checks: a ThreadSanitizer test failed ($log):"
    tail -n 80 "$log"
    return 1
  fi
  echo "other-checks: ThreadSanitizer tests passed"
}

# Each decoder's fuzz target runs briefly from its seed corpus (clang with libFuzzer), all of them
# side by side; a target that fails shows the end of its output. Their corpora and logs lie in the
# fuzz build (build-fuzz/fuzz-runs, made anew each time), so a run stopped halfway leaves nothing
# elsewhere and the log of the last run stays to be read.
run_fuzz_targets() {
  local scratch=build-fuzz/fuzz-runs target name failed=0
  rm -rf "$scratch"
  mkdir -p "$scratch"
  local pids=() names=()
  for target in build-fuzz/tests/fuzz/*_fuzz; do
    name=$(basename "$target" _fuzz)
    mkdir -p "$scratch/$name"
    [[ -d tests/fuzz/corpus/$name ]] && cp -r "tests/fuzz/corpus/$name/." "$scratch/$name/"
    "$target" -max_total_time="${UPD_FUZZ_SECONDS:-10}" -print_final_stats=0 "$scratch/$name" \
      >"$scratch/$name.log" 2>&1 &
    pids+=($!) names+=("$name")
  done
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      echo "other-checks: fuzz target ${names[$i]} failed:"
      tail -n 40 "$scratch/${names[$i]}.log"
      failed=1
    fi
  done
  ((failed == 0)) || return 1
  echo "other-checks: fuzz targets ran (${names[*]})"
}

tsan_tests &
tsan_pid=$!

# The fuzz targets are built with clang and libFuzzer, warnings left to warn (as in the clang
# ThreadSanitizer build). They are built before the Release build, so that their runs overlap that
# build instead of following it.
fuzz_pid=
if command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUPD_FUZZ=ON \
    -DUPD_SANITIZE=address,undefined,fuzzer-no-link -DUPD_BUILD_BENCH=OFF -DUPD_BUILD_TESTS=ON \
    "${line_tables[@]}" "${pch[@]}" -DUPD_WERROR=OFF >/dev/null
  nice -n 19 cmake --build build-fuzz -j "$jobs" --target fuzz_targets
  echo "other-checks: fuzz targets built"
  run_fuzz_targets &
  fuzz_pid=$!
fi

# The export list holds in every build type: an optimised build inlines what a Debug build keeps
# out of line, so the library is built once more in Release (it and the export test alone).
# Warnings stay warnings here: the Debug build holds the code to them, and g++ 12 at -O3 reports
# false ones inside std::string's inlined copies (-Wrestrict) and on strncpy copies bounded to
# fixed buffers (-Wstringop-truncation).
# No precompiled header here: through one, g++ 12 at -O3 also reports its false -Wstringop-overflow
# and -Warray-bounds inside std::string's inlined copies (about forty of them), which it does not
# report when each source reads those headers itself.
cmake -S . -B build-release-exports -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPD_BUILD_BENCH=OFF \
  -DUPD_WERROR=OFF >/dev/null
nice -n 19 cmake --build build-release-exports -j "$jobs" --target updatepatches library_exports_test
echo "other-checks: Release export test built"

failed=0
wait "$tsan_pid" || failed=1
if [[ -n "$fuzz_pid" ]]; then
  wait "$fuzz_pid" || failed=1
fi
exit "$failed"
