# upd_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   A static, position-independent library of one folder. Headers are included from the repository
#   root ("platform/log/EvDebug.h", "src/shared/text/StringHelpers.h"). Objects are built with hidden
#   visibility: only what carries UPD_EXPORT (platform/base/Export.h) leaves libupdatepatches.so.
function(upd_library target)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} STATIC ${A_SOURCES})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${A_DEPS} Threads::Threads PRIVATE ${A_PRIVATE_DEPS})
  upd_use_precompiled(${target} library)
endfunction()

# The ThreadSanitizer build compiles only the tests marked TSAN, through this target.
add_custom_target(tsan_tests)

# upd_test(<target> LABEL <label> SOURCES ... [DEPS ...] [DEFINES ...] [NEEDS targets...] [TSAN]
#          [CATALOGUE] [TIMEOUT s] [PROCESSORS n] [COST s] [SLOW_CASES regex s ...]
#          [ALONE] [ALONE_CASES regex])
#   One GoogleTest executable, its cases registered with CTest under <label> (cmake/TestCases.cmake).
#   TSAN: the cases exercise threads; they run again in the ThreadSanitizer build (label "tsan").
#   DEFINES: extra compile definitions; NEEDS: programs the tests run, built first (upd-host and
#   upd-peer are not when UPD_TEST_PROGRAMS_DIR names the build they come from).
#   COST: about how many seconds one case takes on a busy machine (default 1, one decimal at most:
#   0.2 for a program of short cases); SLOW_CASES: pairs of a regular expression over case names
#   and the seconds of the cases it matches, for the few cases of a program that take far longer
#   than the others. A case on PostgreSQL counts twice (it copies and drops a database of its own).
#   ctest starts the costliest cases first; on a clean clone it has no timings of an earlier run,
#   and without these the long cases, registered last, would start last and leave a long tail of
#   them running on a few cores. The costs also size the shards (below): a COST far above what the
#   cases take makes shards of a few cases, one far below makes shards that run for minutes.
#   Shards: with UPD_TEST_SHARDS set when ctest runs (scripts/test sets it), the cases of a program
#   run a few dozen to a process, which saves the start and the leak check of a sanitized process
#   per case. Cases run each alone when their program runs programs of the tree (NEEDS), keeps more than
#   one core busy (PROCESSORS), is marked ALONE or costs more than 2 s a case; so do its
#   SLOW_CASES and the cases ALONE_CASES matches (a fixed port or folder, a change of user).
#   CATALOGUE: the tests use the database's tables or procedures; their main registers the
#   database catalogue first (tests/support/runner/CatalogueTestMain.cpp).
#   Tests find the tree when they run (UPD_SOURCE_DIR and UPD_BINARY_DIR, tests/support/TreePaths.h),
#   and DEFINES that name a program or file of the tree become lookups of the same kind
#   (upd_tree_path_definitions): no test object holds a path of its clone, so the compiler cache
#   serves every one of them to a clone anywhere.

# UPD_TEST_PROGRAMS_DIR: another build tree whose upd-host and upd-peer the tests run instead of
# this build's own, which are then not built for the tests. The ThreadSanitizer build takes them
# from the sanitized build (scripts/lib/other-checks.sh): its tests check the threads of the test
# process, not of the programs it starts, and no thread test links the host's commands or the peer,
# so building the programs there compiled about 140 sources for nothing.
set(UPD_TEST_PROGRAMS_DIR "" CACHE PATH "Build tree whose upd-host and upd-peer the tests run")
set(_borrowed_programs upd-host upd-peer)
if(UPD_TEST_PROGRAMS_DIR)
  cmake_path(ABSOLUTE_PATH UPD_TEST_PROGRAMS_DIR NORMALIZE)
  if(NOT IS_DIRECTORY "${UPD_TEST_PROGRAMS_DIR}")
    message(FATAL_ERROR "UPD_TEST_PROGRAMS_DIR ${UPD_TEST_PROGRAMS_DIR} is not a folder")
  endif()
else()
  set(_borrowed_programs "")
endif()

# The definition NAME=<path of program `program` in UPD_TEST_PROGRAMS_DIR>, looked up in the source
# tree when that build lies inside it (as scripts/test's builds do), else compiled in.
function(_upd_borrowed_program_definition name program out)
  set(relative "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${program}>,${PROJECT_BINARY_DIR}>")
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${UPD_TEST_PROGRAMS_DIR}" under)
  if(under)
    cmake_path(RELATIVE_PATH UPD_TEST_PROGRAMS_DIR BASE_DIRECTORY "${PROJECT_SOURCE_DIR}"
               OUTPUT_VARIABLE root)
    set(${out} "${name}=::testsupport::SourceTreePath(\"${root}/${relative}\")" PARENT_SCOPE)
  else()
    set(${out} "${name}=\"${UPD_TEST_PROGRAMS_DIR}/${relative}\"" PARENT_SCOPE)
  endif()
endfunction()

# upd_tree_path_definitions(<target> NAME="value" ...)
#   Compile definitions for <target>. A value that names a file of the tree, "$<TARGET_FILE:t>" or
#   a path under the source or build tree, is looked up when the program runs instead of being
#   compiled in (NAME expands to a const char*, not a string literal): an absolute path in the
#   compile command would make every clone compile the source anew.
set(_tree_roots ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set(_tree_lookups BuildTreePath SourceTreePath)

function(upd_tree_path_definitions target)
  set(definitions "")
  set(looked_up FALSE)
  foreach(definition IN LISTS ARGN)
    if(definition MATCHES "^([A-Za-z0-9_]+)=\"\\$<TARGET_FILE:([^>]+)>\"$"
       AND CMAKE_MATCH_2 IN_LIST _borrowed_programs)
      _upd_borrowed_program_definition(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} definition)
      set(looked_up TRUE)
    elseif(definition MATCHES "^([A-Za-z0-9_]+)=\"\\$<TARGET_FILE:([^>]+)>\"$")
      set(relative "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${CMAKE_MATCH_2}>,${PROJECT_BINARY_DIR}>")
      set(definition "${CMAKE_MATCH_1}=::testsupport::BuildTreePath(\"${relative}\")")
      set(looked_up TRUE)
    elseif(definition MATCHES "^([A-Za-z0-9_]+)=\"(/[^\"]*)\"$")
      set(name ${CMAKE_MATCH_1})
      set(path ${CMAKE_MATCH_2})
      cmake_path(NORMAL_PATH path)
      # The build tree first: it may lie inside the source tree.
      foreach(root lookup IN ZIP_LISTS _tree_roots _tree_lookups)
        cmake_path(IS_PREFIX root "${path}" under)
        if(under)
          cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${root}")
          set(definition "${name}=::testsupport::${lookup}(\"${path}\")")
          set(looked_up TRUE)
          break()
        endif()
      endforeach()
    endif()
    list(APPEND definitions "${definition}")
  endforeach()
  target_compile_definitions(${target} PRIVATE ${definitions})
  if(looked_up)
    # The lookups' declarations, in every source of the target (found through its include path).
    target_compile_options(${target} PRIVATE "SHELL:-include tests/support/TreePaths.h")
    target_link_libraries(${target} PRIVATE upd_test_paths)
  endif()
endfunction()

# Tests run python3 often (zlib, xdrlib, servers on loopback). A version manager's shim in front
# of the interpreter costs a second or more per start on a busy machine, so the tests find the
# system interpreter first when there is one: a folder of links to the programs leads their PATH.
find_program(UPD_TEST_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT UPD_TEST_PYTHON3)
  find_program(UPD_TEST_PYTHON3 python3)
endif()
set(UPD_TEST_BIN_DIR ${PROJECT_BINARY_DIR}/test-bin)
file(MAKE_DIRECTORY ${UPD_TEST_BIN_DIR})
if(UPD_TEST_PYTHON3)
  file(CREATE_LINK ${UPD_TEST_PYTHON3} ${UPD_TEST_BIN_DIR}/python3 SYMBOLIC)
endif()
# Likewise psql, which the database tests run for nearly every check on PostgreSQL: Debian's
# /usr/bin/psql is a Perl script that picks a cluster's client version before it starts the real
# client, and that script costs about as much again as the client itself. The client of the
# installed version (pg_config's, else the newest under /usr/lib/postgresql) leads instead.
find_program(UPD_PG_CONFIG pg_config)
set(_pg_bindirs "")
if(UPD_PG_CONFIG)
  execute_process(COMMAND ${UPD_PG_CONFIG} --bindir OUTPUT_VARIABLE _pg_bindir
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  list(APPEND _pg_bindirs ${_pg_bindir})
endif()
file(GLOB _pg_versioned_bindirs /usr/lib/postgresql/*/bin)
list(SORT _pg_versioned_bindirs COMPARE NATURAL ORDER DESCENDING)
list(APPEND _pg_bindirs ${_pg_versioned_bindirs})
find_program(UPD_TEST_PSQL psql PATHS ${_pg_bindirs} NO_DEFAULT_PATH)
if(UPD_TEST_PSQL)
  file(CREATE_LINK ${UPD_TEST_PSQL} ${UPD_TEST_BIN_DIR}/psql SYMBOLIC)
endif()

function(upd_test target)
  cmake_parse_arguments(A "TSAN;CATALOGUE;ALONE" "LABEL;TIMEOUT;PROCESSORS;COST;ALONE_CASES"
                        "SOURCES;DEPS;DEFINES;NEEDS;SLOW_CASES" ${ARGN})
  if(UPD_SANITIZE STREQUAL "thread" AND NOT A_TSAN)
    return()
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # PROCESSORS: how many cores one case keeps busy. A case that runs a server, several peers and a
  # database server counts for more than one, so that `ctest -j N` does not start N such cases at
  # once and stretch each of them.
  if(NOT A_PROCESSORS)
    set(A_PROCESSORS 1)
  endif()
  if(NOT A_COST)
    set(A_COST 1)
  elseif(NOT A_COST MATCHES "^[0-9]+([.][0-9])?$")
    message(FATAL_ERROR "upd_test(${target}): COST ${A_COST} is not seconds (one decimal at most)")
  endif()
  set(shardable TRUE)
  if(A_ALONE OR A_PROCESSORS GREATER 1 OR A_COST GREATER 2)
    set(shardable FALSE)
  endif()
  foreach(needed IN LISTS A_NEEDS)
    get_target_property(needed_type ${needed} TYPE)
    if(needed_type STREQUAL "EXECUTABLE")
      set(shardable FALSE)
    endif()
  endforeach()
  set(labels ${A_LABEL})
  if(A_TSAN)
    list(APPEND labels tsan)
    add_dependencies(tsan_tests ${target})
  endif()
  add_executable(${target} ${A_SOURCES})
  if(A_CATALOGUE)
    target_link_libraries(${target} PRIVATE ${A_DEPS} upd_catalogue_test_main)
  else()
    target_link_libraries(${target} PRIVATE ${A_DEPS} upd_test_main)
  endif()
  upd_use_precompiled(${target} tests)
  if(A_DEFINES)
    upd_tree_path_definitions(${target} ${A_DEFINES})
  endif()
  # Programs taken from UPD_TEST_PROGRAMS_DIR are not built here.
  list(REMOVE_ITEM A_NEEDS ${_borrowed_programs})
  if(A_NEEDS)
    add_dependencies(${target} ${A_NEEDS})
  endif()
  # ctest reads this file each time it starts: it lists the program's cases (once per build of the
  # program) and registers them, each alone or in shards (cmake/TestCases.cmake).
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_cases_include.cmake)
  file(CONFIGURE OUTPUT ${include_file}.in @ONLY CONTENT [=[
set(T_TARGET [==[@target@]==])
set(T_EXE [==[$<TARGET_FILE:@target@>]==])
set(T_DIR [==[@CMAKE_CURRENT_BINARY_DIR@]==])
set(T_LABELS [==[@labels@]==])
set(T_TIMEOUT @A_TIMEOUT@)
set(T_PROCESSORS @A_PROCESSORS@)
set(T_COST @A_COST@)
set(T_SLOW [==[@A_SLOW_CASES@]==])
set(T_PATH_DIR [==[@UPD_TEST_BIN_DIR@]==])
set(T_SHARDABLE @shardable@)
set(T_ALONE [==[@A_ALONE_CASES@]==])
set(T_SHARD_SCRIPT [==[@PROJECT_SOURCE_DIR@/tests/support/runner/run-shard]==])
include([==[@PROJECT_SOURCE_DIR@/cmake/TestCases.cmake]==])
]=])
  file(GENERATE OUTPUT ${include_file} INPUT ${include_file}.in)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# upd_bench(<target> SOURCES ... [DEPS ...])
function(upd_bench target)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()
