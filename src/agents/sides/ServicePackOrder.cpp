/*
 * Compares two service packs on copies in which a release or build number that either side lacks
 * is zeroed on both, so that FullVersion::Compare sees no difference there: build 80 against 0
 * becomes 0 against 0.
 */
#include "src/agents/sides/ServicePackOrder.h"

namespace upd::agents {

int CompareServicePacks(const FullVersion& a, const FullVersion& b, int kind) {
    FullVersion left(a), right(b);
    for (int field : {FullVersion::eRelease, FullVersion::eBuild}) {
        if (left.Get(field) == 0 || right.Get(field) == 0) {
            left.Set(field, 0);
            right.Set(field, 0);
        }
    }
    return left.Compare(right, kind);
}

}  // namespace upd::agents
