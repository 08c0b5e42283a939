// The host program's entry, shared by upd-host and the test build's host (testing/).
#pragma once

namespace host {

// Runs the command argv[1] with the arguments after it; the process exit status.
int HostMain(int argc, char** argv);

}  // namespace host
