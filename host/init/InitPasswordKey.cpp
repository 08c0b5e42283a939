#include "host/init/InitSteps.h"

namespace host {

bool InitPasswordKey(const InitContext& ctx) { return true; }

}  // namespace host
