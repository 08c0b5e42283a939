# Precompiled headers (UPD_PCH=ON): the common standard library headers are parsed once per build
# instead of once per source. Each static library of the tree reuses the precompiled header of
# upd_precompiled_library (same flags: position-independent, hidden visibility), each test program
# that of upd_precompiled_tests (position-independent executable code, GoogleTest).
#
# Off by default: measured source by source on the sanitized Debug build (g++ 12), loading the
# 95-145 MB header costs a source 1.5-3 s of system time, about what it saves in parsing (1-1.5 s
# of user time), so the sources took as much processor time with it as without; it only adds the
# two headers' own compiles and makes every source wait for them.
option(UPD_PCH "Compile the common headers once (precompiled headers)" OFF)

if(UPD_PCH)
  add_library(upd_precompiled_library OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled/Empty.cpp)
  set_target_properties(upd_precompiled_library PROPERTIES CXX_VISIBILITY_PRESET hidden
                                                           VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(upd_precompiled_library PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(upd_precompiled_library PRIVATE Boost::headers)
  target_precompile_headers(upd_precompiled_library PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/precompiled/LibraryHeaders.h>)
endif()

# The test programs' precompiled header, made when the tests are built (GoogleTest is found then).
function(upd_precompiled_tests_target)
  if(NOT UPD_PCH OR TARGET upd_precompiled_tests)
    return()
  endif()
  add_library(upd_precompiled_tests OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled/Empty.cpp)
  # Executables are compiled as position-independent executables (-fPIE), which a header
  # precompiled for a library (-fPIC) does not match.
  set_target_properties(upd_precompiled_tests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(upd_precompiled_tests PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  target_include_directories(upd_precompiled_tests PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(upd_precompiled_tests PRIVATE Boost::headers GTest::gtest)
  target_precompile_headers(upd_precompiled_tests PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/precompiled/TestHeaders.h>)
endfunction()

# upd_use_precompiled(<target> library|tests)
function(upd_use_precompiled target kind)
  if(NOT UPD_PCH)
    return()
  endif()
  if(kind STREQUAL "tests")
    upd_precompiled_tests_target()
  endif()
  target_precompile_headers(${target} REUSE_FROM upd_precompiled_${kind})
endfunction()
