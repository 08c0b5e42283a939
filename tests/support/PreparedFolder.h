// Material that takes seconds to make (instance homes made by upd-host init, certificate sets),
// made once and shared by every test process. ctest runs each case as a process of its own, so a
// suite-wide set-up inside a test program would still run once per case; this store lives in the
// build tree instead and outlasts the processes.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// How a prepared folder is made: `make` fills the empty folder it is given and returns "" on
// success, else what went wrong. The folder is not moved afterwards, so what it holds may name
// its own path.
using PrepareStep = std::function<std::string(const std::filesystem::path& folder)>;
// Whether a folder made earlier still holds (for one that depends on something outside it, such
// as a template database on a server that may have been replaced since).
using PreparedCheck = std::function<bool(const std::filesystem::path& folder)>;

// The folder `name` of the store, made by `make` once per version of the `programs` that make it
// (their modification times; an earlier version's folder is removed). A lock serialises the
// parallel test processes: one makes the folder, the others wait for it and never see it half
// made. Returns an empty path and adds a test failure when it cannot be made.
std::filesystem::path PreparedFolder(const std::string& name,
                                     const std::vector<std::filesystem::path>& programs,
                                     const PrepareStep& make, const PreparedCheck& stillValid = {});

}  // namespace testsupport
