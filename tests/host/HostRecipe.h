// The home the host program tests copy: init and the certificate of the client "agent" (a
// certificate adds no client row). One recipe for every case of the host test program, so that a
// run prepares one home for all of them (tests/support/PreparedHome.h).
#pragma once

#include "tests/support/PreparedHome.h"

namespace hosttest {

inline testsupport::HomeRecipe HostRecipe() {
    return {"host", {{"cert", "issue", "agent"}}};
}

}  // namespace hosttest
