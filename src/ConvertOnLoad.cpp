// The shared library hands the cache layout conversion to the update server's ConvertCache when
// the process loads it (the server sits below the conversion and cannot call it directly). Tests
// that link the static libraries register it themselves.
#include "src/layout/convert/CacheConverter.h"

namespace {

struct ConvertOnLoad {
    ConvertOnLoad() { upd::layout::convert::RegisterCacheConversion(); }
};

const ConvertOnLoad kConvertOnLoad;

}  // namespace
