#include "tests/support/requirements.h"

#include <cstdlib>
#include <string>

bool InContinuousIntegration() {
    const char *ci = getenv("CI");
    return ci && *ci && std::string(ci) != "false" && std::string(ci) != "0";
}
