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
//      with the built library and names every symbol added or removed, in Debug and in Release.
// Never export a name of a third-party library (SOCI, Boost, OpenSSL): the loading process may hold
// its own copy.
//
// The list must not depend on the optimiser, so:
//   - A class is exported whole only when it must be: when code outside the library needs its
//     type information or virtual table (it has virtual members, or classes derive from it in
//     headers). Otherwise mark the members a user calls, and leave its private helpers inside:
//        class CFoo {
//          public:
//            UPD_EXPORT static std::unique_ptr<CFoo> Open(const char* name);
//            UPD_EXPORT ~CFoo();
//        };
//   - A member template of an exported class is UPD_LOCAL. An exported class lends its
//     visibility to every instance of a member template defined outside the class, and whether
//     an instance is emitted at all depends on inlining: a Debug build exports it, a Release
//     build has none. Every module instantiates such a template from the header for itself.
//   - Members defined in the class body are inline and stay hidden (-fvisibility-inlines-hidden);
//     whatever they call must be exported itself, private or not.
#pragma once

#define UPD_EXPORT __attribute__((visibility("default")))
#define UPD_LOCAL __attribute__((visibility("hidden")))
