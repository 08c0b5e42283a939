# list_cases BUILD_DIR JOBS: has ctest ask the test programs of a build for their cases, side by
# side. ctest asks each program as it starts (the cases on PostgreSQL are listed only while a server
# is up), one program after another: under the sanitizers about a second each, a minute or more on
# one core before the first case runs. The programs of the folders that hold no other test folder
# are asked here first; ctest then finds their lists current and asks only the few programs left
# (and reports any listing that failed here). A listing is no test: its leak check at exit is left
# out.
list_cases() {
  find "$1" -name CTestTestfile.cmake -print0 | xargs -0 -r grep -LZ '^subdirs(' \
    | xargs -0 -r dirname -z | ASAN_OPTIONS=detect_leaks=0 \
      xargs -0 -r -P "$2" -I{} ctest --test-dir {} -N >/dev/null || true
}
