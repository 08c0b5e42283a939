/*
 * Compares two versions through copies, evening out the numbers either one lacks before
 * FullVersion::Compare decides, so the caller's versions stay unchanged.
 */
#include "src/download/retrieval/InstalledServicePack.h"

namespace nPatchDownload {

int CompareKnownParts(const FullVersion& a, const FullVersion& b, int kind) {
    FullVersion left(a), right(b);
    for (int field : {FullVersion::eRelease, FullVersion::eBuild, FullVersion::eSPTransactionId,
                      FullVersion::eRevision}) {
        // Zeroing both copies makes the field tie: builds 0 and 9465 become 0 and 0.
        if (left.Get(field) == 0 || right.Get(field) == 0) {
            left.Set(field, 0);
            right.Set(field, 0);
        }
    }
    return left.Compare(right, kind);
}

}  // namespace nPatchDownload
