#include "host/init/InitSteps.h"

namespace host {

bool InitDatabase(const InitContext& ctx) { return true; }

}  // namespace host
