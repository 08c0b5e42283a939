// A seeded database for tests and benchmarks of the bindings and services: a small but consistent
// managed domain. Rows (ids are fixed so tests can name them):
//   releases 14 "9.0", 15 "10.0", 16 "11.0" (build 80)
//   operating systems 1 "Windows", 12 "Linux"; binary sets 1 "Win32", 3 "WinX64", 7 "LinuxX8664"
//   PatchUpdateOS: binary set 1 -> OS 1 / new 1, 3 -> 3 / 3, 7 -> 12 / 22
//   packages 1 "Base", 702 "FileSystem", 1101 "QDVtMWT"; app type 33 -> package 1 on any OS
//   clients: 2 central "hv" (release 16, virtual, nodes 8 and 9, current node 8),
//            5 "client5" (release 15, binary set 7), 6 "cache6" (release 16, a remote cache),
//            7 "cache7" (remote cache, de-configured), 8 and 9 the central server's nodes
//   update agents: id 1 central (client 2), 2 client 6, 3 client 7 (isDeleted 2)
//   client group 40 "Linux clients" with client 5, served by agent 2 (property 1300)
//   client 5's properties: binary set 7, update-cache agent 2; installed package 1 at SP24a
//   job statuses 1 "Running" (0x44000005), 2 "Failed" (0x44000012), 3 "Completed" (0x44000040)
//   event messages for those three in locale 0; running job 77 (opType 36)
//   global parameters "Patch Directory" (<home>/SoftwareCache), "Use New Download" 1
#pragma once

#include <string>

namespace platform::db {
class DBConnection;
}

namespace sampledomain {

// Inserts the rows above into a database whose schema is in place and whose tables are empty;
// false (and `err`) on failure.
bool SeedSampleDomain(platform::db::DBConnection& conn, const std::string& home, std::string* err);

}  // namespace sampledomain
