# Compiler cache, warnings and sanitizers shared by every target.
find_program(UPD_CCACHE ccache)
if(UPD_CCACHE)
  set(_ccache ${UPD_CCACHE})
  if(UPD_PCH)
    # ccache serves sources compiled with a precompiled header (cmake/Precompiled.cmake) only
    # when told that the header's macros and __DATE__/__TIME__ may be ignored in its key. It hashes
    # the precompiled header (about 85 MB) into the key of every source that uses it: the inode
    # cache keeps that hash from one compile to the next (0.4 s to 0.05 s for a source it hits).
    # env, not cmake -E env: env replaces itself with ccache, where cmake would start it as a
    # child and cost a second process and a start of cmake's own per compile.
    set(_ccache env CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_INODECACHE=true ${UPD_CCACHE})
  endif()
  set(CMAKE_C_COMPILER_LAUNCHER ${_ccache})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_ccache})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wformat=2 -Wno-format-nonliteral)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # With optimisation g++ 12 reports -Wrestrict inside libstdc++'s own std::string concatenation
  # ("char_traits.h: __builtin_memcpy accessing 9223372036854775810 or more bytes ... may
  # overlap"), a false positive of that compiler (gone in g++ 13): its optimiser loses the length
  # bounds of operator+ on a temporary string. Every such report of the Release build points into
  # char_traits.h, none into this code base, so the check is left to the unoptimised builds.
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()
if(UPD_WERROR)
  add_compile_options(-Werror)
endif()

# Builds from clones in other folders reuse the cache: paths inside objects are made relative.
add_compile_options(-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)

if(UPD_SANITIZE)
  string(REPLACE "," ";" _sanitizers "${UPD_SANITIZE}")
  foreach(s IN LISTS _sanitizers)
    add_compile_options(-fsanitize=${s})
    add_link_options(-fsanitize=${s})
  endforeach()
  add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if("undefined" IN_LIST _sanitizers AND "address" IN_LIST _sanitizers
     AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ gives every pointer access a null and an alignment check with its own static record
    # (source location and type descriptor, each holding relocated pointers). Those records were
    # four fifths of the sanitized library's data: every program start applied about two million
    # relocations for them, which made each start of upd-host or upd-peer cost most of a second.
    # AddressSanitizer already reports a null dereference with its stack, and x86-64 loads
    # misaligned data correctly, so these two checks are left out.
    #
    # The pointer-overflow check (pointer arithmetic that wraps the address space) has a record for
    # every pointer addition, iterator steps included: two thirds of the records left. g++ gives
    # each record a redzone and a descriptor of AddressSanitizer's own, so a record of 16 bytes
    # takes about 128, and every start registers and poisons them all and the leak check scans
    # them at exit, which made them a third of a sanitized program's start. An access through a
    # pointer that ran past its object is still reported by AddressSanitizer. Every other check
    # stays.
    add_compile_options(-fno-sanitize=null,alignment,pointer-overflow)
    add_link_options(-fno-sanitize=null,alignment,pointer-overflow)
  endif()
  if("address" IN_LIST _sanitizers)
    # Executables are linked position-dependent: the loader then relocates none of their data at
    # start (in a sanitized program, mostly the checks' static records, each holding pointers), and
    # the tests start their programs thousands of times.
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  endif()
  if("thread" IN_LIST _sanitizers AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Asio's and the standard library's fences draw g++'s "not supported with -fsanitize=thread"
    # note; ThreadSanitizer still checks every access around them.
    add_compile_options(-Wno-tsan)
  endif()
endif()

# Relative relocations packed into one compact table: the debug library carries about two million
# of them, and every process that loads it pays for applying them.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" UPD_LINKER_PACKS_RELOCS)

# The sanitized builds link their executables (about 150 test programs and the programs they start)
# with lld where it is installed: it links a sanitized test program with about a third of the
# processor time of the default linker, and a change to the test support relinks every one of
# them. Libraries keep the default linker, which resolves the static libraries in the order they
# are listed and so refuses a lower layer that needs a higher one (src/CMakeLists.txt).
set(_executable $<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>)
set(_lld_executables OFF)
if(UPD_SANITIZE)
  check_linker_flag(CXX "-fuse-ld=lld" UPD_LINKER_LLD)
  if(UPD_LINKER_LLD)
    set(_lld_executables ON)
    add_link_options($<${_executable}:-fuse-ld=lld>)
  endif()
endif()
if(UPD_LINKER_PACKS_RELOCS AND _lld_executables)
  add_link_options($<$<NOT:${_executable}>:-Wl,-z,pack-relative-relocs>)
elseif(UPD_LINKER_PACKS_RELOCS)
  add_link_options("LINKER:-z,pack-relative-relocs")
endif()
