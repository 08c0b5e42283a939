# Precompiled headers (UPD_PCH=ON): the common standard library headers are parsed once per build
# instead of once per source. Each static library of the tree reuses the precompiled header of
# upd_precompiled_library (same flags: position-independent, hidden visibility), each test program
# that of upd_precompiled_tests (position-independent executable code, GoogleTest).
#
# Off by default. With full debug information (-g) the header is 95-145 MB and loading it cost a
# source about what it saves in parsing. With line tables only (-g1, as scripts/test builds its
# sanitizer trees) it pays: the whole sanitized tree built without the compiler cache in 392 s and
# 3,065 processor seconds with it against 434 s and 3,417 without. The headers hold only the
# standard library and GoogleTest, so no target's own macros reach them (a header precompiled with
# a macro that a source lacks is refused, -Winvalid-pch).
#
# Each header is named in angle brackets and found through the include path, which the compiler
# cache makes relative to the clone (CCACHE_BASEDIR): the generated cmake_pch.hxx then holds no
# absolute path, g++'s precompiled header in a clone in another folder is the cache's copy of the
# same one, and the sources that use it hit the cache there too. clang writes the absolute paths
# and modification times of its inputs into its precompiled header whatever it is given, so a fresh
# clang tree (a new clone, wherever it lies) misses the cache for every source that uses the header
# and never takes a header made elsewhere; the same tree built again hits.
option(UPD_PCH "Compile the common headers once (precompiled headers)" OFF)

if(UPD_PCH)
  add_library(upd_precompiled_library OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled/Empty.cpp)
  set_target_properties(upd_precompiled_library PROPERTIES CXX_VISIBILITY_PRESET hidden
                                                           VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(upd_precompiled_library PRIVATE ${PROJECT_SOURCE_DIR})
  target_precompile_headers(upd_precompiled_library PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:<cmake/precompiled/LibraryHeaders.h>>)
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
  target_link_libraries(upd_precompiled_tests PRIVATE GTest::gtest)
  target_precompile_headers(upd_precompiled_tests PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:<cmake/precompiled/TestHeaders.h>>)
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
