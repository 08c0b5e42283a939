# Read by ctest (through the include file upd_test writes for each test program): lists the cases
# of one GoogleTest program and registers them. The include file sets, before it includes this one:
#   T_TARGET, T_EXE, T_DIR        the program, its path and the folder its cases run in
#   T_LABELS, T_TIMEOUT, T_PROCESSORS, T_COST, T_SLOW (pairs of regex and seconds), T_PATH_DIR
#   T_SHARDABLE                   whether the program's cases may share a process
#   T_ALONE                       a regular expression of cases that run alone even so
#   T_SHARD_SCRIPT                the program that runs one shard (tests/support/runner/run-shard)
#
# Each case runs as a test of its own, named as GoogleTest names it ("Suite.Case", "Engines/
# Suite.Case/PostgreSQL"), unless UPD_TEST_SHARDS is set in ctest's environment (scripts/test sets
# it): then the cases of a shardable program run a few dozen to a process ("<program>-shard-2-of-5"),
# and only the cases that must run alone (the program is not shardable, the case is one of its slow
# ones or matches T_ALONE) keep a test of their own.
#
# The list of cases is kept beside the program and made again when the program is newer, or when
# whether a PostgreSQL server is given (UPD_TEST_PG) changed: the cases on PostgreSQL are listed
# only while one is.

set(_list_file "${T_DIR}/${T_TARGET}_cases.cmake")
if(DEFINED ENV{UPD_TEST_PG} AND NOT "$ENV{UPD_TEST_PG}" STREQUAL "")
  set(_pg_given 1)
else()
  set(_pg_given 0)
endif()

if(NOT EXISTS "${T_EXE}")
  add_test(${T_TARGET}_NOT_BUILT ${T_TARGET}_NOT_BUILT)
  return()
endif()

set(_relist TRUE)
if(EXISTS "${_list_file}" AND "${_list_file}" IS_NEWER_THAN "${T_EXE}"
   AND "${_list_file}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
  include("${_list_file}")
  if("${_cases_pg}" STREQUAL "${_pg_given}")
    set(_relist FALSE)
  endif()
endif()

if(_relist)
  execute_process(COMMAND "${T_EXE}" --gtest_list_tests WORKING_DIRECTORY "${T_DIR}" TIMEOUT 60
                  OUTPUT_VARIABLE _output RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${T_EXE} failed (${_result}):\n${_output}")
  endif()
  # Lines: "Suite." or "Prefix/Suite.  # TypeParam = T", then "  Case" or "  Case/0  # GetParam() = V".
  string(REPLACE ";" "\\;" _output "${_output}")
  string(REPLACE "\n" ";" _lines "${_output}")
  set(_filters "")
  set(_names "")
  set(_suite "")
  set(_pretty_suite "")
  foreach(_line IN LISTS _lines)
    if(_line STREQUAL "" OR _line MATCHES "gtest_main\\.cc")
      continue()
    endif()
    if(NOT _line MATCHES "^  ")
      string(REGEX REPLACE "\\.( *#.*)?$" "" _suite "${_line}")
      set(_pretty_suite "${_suite}")
      set(_type_suffix "")
      if(_line MATCHES "#")
        string(REGEX REPLACE "/.*" "" _pretty_suite "${_line}")
        string(REGEX REPLACE ".*/[0-9]+[ .#]+TypeParam = (.*)" "<\\1>" _type_suffix "${_line}")
      endif()
      string(REGEX REPLACE "^DISABLED_" "" _pretty_suite "${_pretty_suite}")
    else()
      string(STRIP "${_line}" _case)
      if(_case MATCHES "#")
        string(REGEX REPLACE "/[0-9]+[ #]+GetParam\\(\\) = " "/" _pretty_case "${_case}")
      else()
        set(_pretty_case "${_case}")
      endif()
      string(REGEX REPLACE "^DISABLED_" "" _pretty_case "${_pretty_case}")
      string(REGEX REPLACE " +#.*" "" _case "${_case}")
      list(APPEND _filters "${_suite}.${_case}")
      list(APPEND _names "${_pretty_suite}.${_pretty_case}${_type_suffix}")
    endif()
  endforeach()
  set(_cases_pg ${_pg_given})
  file(WRITE "${_list_file}" "set(_cases_pg ${_pg_given})\nset(_filters [==[${_filters}]==])\n"
                             "set(_names [==[${_names}]==])\n")
endif()

# Costs are counted in tenths of a second: a program's COST and its slow cases' seconds may have one
# decimal (COST 0.3 for a program of short cases), and CMake's arithmetic is on integers.
function(_upd_tenths seconds out)
  if(NOT seconds MATCHES "^([0-9]+)(\\.([0-9]))?$")
    message(FATAL_ERROR "${T_TARGET}: a cost of ${seconds} s is not a number of seconds with at most "
                        "one decimal")
  endif()
  set(tenth 0)
  if(NOT "${CMAKE_MATCH_3}" STREQUAL "")
    set(tenth ${CMAKE_MATCH_3})
  endif()
  math(EXPR tenths "${CMAKE_MATCH_1} * 10 + ${tenth}")
  set(${out} ${tenths} PARENT_SCOPE)
endfunction()

# Tenths of a second as ctest's COST takes them ("12.5").
function(_upd_seconds tenths out)
  math(EXPR whole "${tenths} / 10")
  math(EXPR tenth "${tenths} % 10")
  set(${out} "${whole}.${tenth}" PARENT_SCOPE)
endfunction()

# What one case costs, in tenths of a second: the program's figure, its slow cases' own, twice that
# on PostgreSQL (a case there copies and drops a database of its own).
function(_upd_case_cost name out)
  _upd_tenths(${T_COST} cost)
  set(slow ${T_SLOW})
  while(slow)
    list(POP_FRONT slow pattern seconds)
    if(name MATCHES "${pattern}")
      _upd_tenths(${seconds} cost)
    endif()
  endwhile()
  if(name MATCHES "/PostgreSQL( |$)")
    math(EXPR cost "${cost} * 2")
  endif()
  set(${out} ${cost} PARENT_SCOPE)
endfunction()

function(_upd_is_slow name out)
  set(slow ${T_SLOW})
  set(result FALSE)
  while(slow)
    list(POP_FRONT slow pattern seconds)
    if(name MATCHES "${pattern}")
      set(result TRUE)
    endif()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

set(_sharding FALSE)
if(T_SHARDABLE AND DEFINED ENV{UPD_TEST_SHARDS} AND NOT "$ENV{UPD_TEST_SHARDS}" MATCHES "^(|0|OFF|off|NO|no)$")
  set(_sharding TRUE)
endif()

set(${T_TARGET}_TESTS "")
set(_pooled_filters "")
set(_pooled_names "")
set(_pooled_costs "")
list(LENGTH _filters _count)
if(_count GREATER 0)
  math(EXPR _last "${_count} - 1")
  foreach(_i RANGE ${_last})
    list(GET _filters ${_i} _filter)
    list(GET _names ${_i} _name)
    _upd_case_cost("${_name}" _cost)
    set(_alone TRUE)
    if(_sharding)
      _upd_is_slow("${_name}" _slow)
      set(_alone ${_slow})
      if(T_ALONE AND _name MATCHES "${T_ALONE}")
        set(_alone TRUE)
      endif()
    endif()
    if(_alone)
      _upd_seconds(${_cost} _cost_seconds)
      add_test("${_name}" "${T_EXE}" "--gtest_filter=${_filter}" --gtest_also_run_disabled_tests)
      set_tests_properties("${_name}" PROPERTIES WORKING_DIRECTORY "${T_DIR}"
                           SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" TIMEOUT ${T_TIMEOUT}
                           LABELS "${T_LABELS}" PROCESSORS ${T_PROCESSORS} COST ${_cost_seconds}
                           ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${T_PATH_DIR}")
      list(APPEND ${T_TARGET}_TESTS "${_name}")
    else()
      list(APPEND _pooled_filters "${_filter}")
      list(APPEND _pooled_names "${_name}")
      list(APPEND _pooled_costs ${_cost})
    endif()
  endforeach()
endif()

# The pooled cases go in contiguous shards of about UPD_TEST_SHARD_COST seconds (by the cases'
# costs; 6 unless set), so that a fixture's cases stay together and the shards of one program run
# side by side. Six seconds of cases on a busy machine keep a shard near ten seconds under a full
# run's load, with the process's start (half a second alone) a small part of it. A shard's COST is
# the sum of its cases', its TIMEOUT the sum of theirs.
list(LENGTH _pooled_filters _pooled_count)
if(_pooled_count GREATER 0)
  set(_shard_cost 6)
  if(DEFINED ENV{UPD_TEST_SHARD_COST} AND "$ENV{UPD_TEST_SHARD_COST}" MATCHES "^[1-9][0-9]*$")
    set(_shard_cost $ENV{UPD_TEST_SHARD_COST})
  endif()
  math(EXPR _shard_cost "${_shard_cost} * 10")
  set(_total 0)
  foreach(_c IN LISTS _pooled_costs)
    math(EXPR _total "${_total} + ${_c}")
  endforeach()
  math(EXPR _shards "(${_total} + ${_shard_cost} - 1) / ${_shard_cost}")
  if(_shards LESS 1)
    set(_shards 1)
  endif()
  math(EXPR _per_shard "(${_total} + ${_shards} - 1) / ${_shards}")
  set(_shard 1)
  set(_lines "")
  set(_sum 0)
  set(_cases_in_shard 0)
  math(EXPR _pooled_last "${_pooled_count} - 1")
  foreach(_i RANGE ${_pooled_last})
    list(GET _pooled_filters ${_i} _filter)
    list(GET _pooled_names ${_i} _name)
    list(GET _pooled_costs ${_i} _cost)
    string(APPEND _lines "${_filter}\t${_name}\n")
    math(EXPR _sum "${_sum} + ${_cost}")
    math(EXPR _cases_in_shard "${_cases_in_shard} + 1")
    if(_sum GREATER_EQUAL _per_shard OR _i EQUAL _pooled_last)
      set(_shard_name "${T_TARGET}-shard-${_shard}-of-${_shards}")
      set(_case_file "${T_DIR}/${_shard_name}.cases")
      file(WRITE "${_case_file}.new" "${_lines}")
      file(COPY_FILE "${_case_file}.new" "${_case_file}" ONLY_IF_DIFFERENT)
      file(REMOVE "${_case_file}.new")
      math(EXPR _timeout "${T_TIMEOUT} * ${_cases_in_shard}")
      _upd_seconds(${_sum} _sum_seconds)
      add_test("${_shard_name}" "${T_SHARD_SCRIPT}" "${T_EXE}" "${_case_file}" ${T_TIMEOUT})
      set_tests_properties("${_shard_name}" PROPERTIES WORKING_DIRECTORY "${T_DIR}"
                           TIMEOUT ${_timeout} LABELS "${T_LABELS};shard"
                           PROCESSORS ${T_PROCESSORS} COST ${_sum_seconds}
                           ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${T_PATH_DIR}")
      math(EXPR _shard "${_shard} + 1")
      set(_lines "")
      set(_sum 0)
      set(_cases_in_shard 0)
    endif()
  endforeach()
endif()
