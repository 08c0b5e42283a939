// The standard headers most sources of the libraries include (directly or through the platform's
// headers), compiled once per build into a precompiled header (cmake/Precompiled.cmake). Only
// headers that never change with the code belong here: a change to this list rebuilds everything.
// Boost's interprocess mutex (with date_time and mpl) is left out: it made the header a quarter
// larger (120 MB), and a source that does not use it half again slower to compile.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
