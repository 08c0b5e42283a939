#include "platform/suite/media/IMediaAccess.h"

namespace nPatchDownload {

void DestroyMediaAccess(IMediaAccess* access) {
    delete access;
}

}  // namespace nPatchDownload
