// upd-host: the host program that loads the update library and drives it for real.
#include "host/HostMain.h"

int main(int argc, char** argv) {
    return host::HostMain(argc, argv);
}
