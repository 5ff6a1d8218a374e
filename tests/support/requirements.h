// What a test needs from outside the project: an independent tool, the
// shared corpus, an encoder's output. On a developer's machine a test whose
// need is missing is skipped with the reason; in continuous integration
// (the CI variable is set, and scripts/setup.sh has installed every tool) it
// fails, so that a run that checked nothing is never green.
#pragma once

#include <gtest/gtest.h>
#include <string>

bool InContinuousIntegration();

// Ends the running test unless `condition` holds: skipped, or failed in CI.
#define REQUIRE_OR_SKIP(condition, reason)                                                         \
    if (condition) {                                                                               \
    } else if (InContinuousIntegration())                                                          \
        GTEST_FAIL() << "required in CI: " << reason;                                              \
    else                                                                                           \
        GTEST_SKIP() << reason

// For a check inside a test that an independent tool adds: true when the
// tool is installed. A missing one fails the test in CI (where every tool is
// installed); elsewhere that one check is left out.
bool HaveOracle(const std::string &tool);
