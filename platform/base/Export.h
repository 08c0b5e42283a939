// What libupdatepatches.so shows to the process that loads it. The library's objects are built
// with hidden visibility (-fvisibility=hidden -fvisibility-inlines-hidden), so nothing is visible
// outside the shared object unless marked here: the classes, functions and tables the system's
// documents name as exported, and what the host and peer programs use.
//
// How to export a name (one deliberate step, checked by a test):
//   1. Mark its declaration in the header:
//        class UPD_EXPORT CFoo { ... };          a class: its members, vtable and type info
//        UPD_EXPORT int Foo(int);                a free function
//        extern UPD_EXPORT CZuString sFoo[4];    a table or other data
//        extern "C" UPD_EXPORT int FooEntry();   an entry point found by name (dlsym)
//   2. Add its mangled name(s) (`nm -D --defined-only` on the built library) to src/exports.txt,
//      keeping the file sorted (LC_ALL=C sort). tests/library/ExportListTest.cpp compares that list
//      with the built library and names every symbol added or removed.
// Never export a name of a third-party library (SOCI, Boost, OpenSSL): the loading process may hold
// its own copy.
#pragma once

#define UPD_EXPORT __attribute__((visibility("default")))
