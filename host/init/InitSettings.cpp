#include "host/init/InitSteps.h"

namespace host {

bool InitSettings(const InitContext& ctx) { return true; }

}  // namespace host
