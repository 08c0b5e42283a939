#include "platform/suite/IMediaAccess.h"

namespace nPatchDownload {

void DestroyMediaAccess(IMediaAccess* access) {
    delete access;
}

}  // namespace nPatchDownload
