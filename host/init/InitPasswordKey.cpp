#include "host/init/InitSteps.h"
#include "platform/suite/password/QDPassword.h"

namespace host {

// The key of stored passwords: made once, kept on every later init (the stored passwords depend
// on it), its mode set back to 0600 when it was loosened.
bool InitPasswordKey(const InitContext& ctx) {
    const auto file = ctx.home.certFolder() / "password.key";
    const CZuError result = QDPassword::CreateKeyFile(file);
    if (result.IsError()) {
        ctx.err << "init: password key: " << result.GetErrorText() << "\n";
        return false;
    }
    ctx.out << "init: password key at " << file.string() << "\n";
    return true;
}

}  // namespace host
