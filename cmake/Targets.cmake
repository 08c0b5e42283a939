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
endfunction()

# The ThreadSanitizer build compiles only the tests marked TSAN, through this target.
add_custom_target(tsan_tests)

# upd_test(<target> LABEL <label> SOURCES ... [DEPS ...] [DEFINES ...] [NEEDS targets...] [TSAN]
#          [CATALOGUE] [TIMEOUT s])
#   One GoogleTest executable, its cases registered one by one with CTest under <label>.
#   TSAN: the cases exercise threads; they run again in the ThreadSanitizer build (label "tsan").
#   DEFINES: extra compile definitions; NEEDS: programs the tests run, built first.
#   CATALOGUE: the tests use the database's tables or procedures; their main registers the
#   database catalogue first (tests/support/CatalogueTestMain.cpp).
#   Tests find the tree through UPD_SOURCE_DIR and UPD_BINARY_DIR.
function(upd_test target)
  cmake_parse_arguments(A "TSAN;CATALOGUE" "LABEL;TIMEOUT" "SOURCES;DEPS;DEFINES;NEEDS" ${ARGN})
  if(UPD_SANITIZE STREQUAL "thread" AND NOT A_TSAN)
    return()
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(labels ${A_LABEL})
  if(A_TSAN)
    list(APPEND labels tsan)
    add_dependencies(tsan_tests ${target})
  endif()
  add_executable(${target} ${A_SOURCES})
  if(A_CATALOGUE)
    target_link_libraries(${target} PRIVATE ${A_DEPS} upd_catalogue_test_main)
  else()
    target_link_libraries(${target} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  endif()
  target_compile_definitions(${target} PRIVATE UPD_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               UPD_BINARY_DIR="${PROJECT_BINARY_DIR}"
                                               ${A_DEFINES})
  if(A_NEEDS)
    add_dependencies(${target} ${A_NEEDS})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       TEST_LIST ${target}_TESTS PROPERTIES TIMEOUT ${A_TIMEOUT})
  # Labels are set after discovery: a list value inside PROPERTIES above loses its separators
  # (CMake 3.25), which made "tsan" a property name and left the ThreadSanitizer run empty.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${labels_file} "foreach(t IN LISTS ${target}_TESTS)\n"
                            "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels}\")\n"
                            "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# upd_bench(<target> SOURCES ... [DEPS ...])
function(upd_bench target)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()
