#include "host/init/InitSteps.h"

namespace host {

bool InitCertificates(const InitContext& ctx) { return true; }

}  // namespace host
