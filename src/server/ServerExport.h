// The mark of what the update library exports. The library is built with hidden visibility; the
// entry points, classes and data that the host processes and the suite's other libraries reach
// by name carry UPD_SERVER_EXPORT, and nothing else leaves the shared object.
#pragma once

#define UPD_SERVER_EXPORT __attribute__((visibility("default")))
