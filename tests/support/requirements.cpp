/*
 * Turns the CI variable and a tool lookup into a verdict; with CI unset, empty, "false" or "0", a
 * missing tool only yields false.
 */
#include "tests/support/requirements.h"

#include <cstdlib>
#include <string>

#include "tests/support/test_files.h"

bool InContinuousIntegration() {
    const char *ci = getenv("CI");
    return ci && *ci && std::string(ci) != "false" && std::string(ci) != "0";
}

bool HaveOracle(const std::string &tool) {
    if (HaveTool(tool)) return true;
    if (InContinuousIntegration()) ADD_FAILURE() << tool << " is required in CI";
    return false;
}
