// Running a piece of a test without the right to bypass file permissions, so that a file made
// unreadable stays unreadable also when the tests run as root (as they do in CI).
#pragma once

#include <functional>
#include <string>

namespace testsupport {

// Runs `body` in a forked child that holds no capability overriding file permissions (root drops
// CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH and CAP_FOWNER; anyone else has none to drop) and returns
// what the body returned: "" for success, else a description of what went wrong. A child that
// cannot drop them, or ends in any other way than returning, gives a text that says so. The body
// runs on a copy of the test's memory: only its returned text comes back.
std::string RunWithoutPermissionOverride(const std::function<std::string()>& body);

}  // namespace testsupport
