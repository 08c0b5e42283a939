// What the test programs' sources include most: the libraries' common headers and GoogleTest,
// compiled once per build into the precompiled header of the tests (cmake/Precompiled.cmake).
#pragma once

#include <fstream>

#include <gtest/gtest.h>

#include "cmake/precompiled/LibraryHeaders.h"
