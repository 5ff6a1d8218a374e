#!/bin/sh
# Installs the test tools (only what is missing), then runs every test: the
# normal suite, then the same suite built with the address, undefined-behaviour
# and leak sanitizers, then a short run of every fuzz target. README's test
# command runs scripts/setup.sh first, which builds the programs.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc)

./scripts/install-packages.sh test

# scripts/setup.sh configured build/ before GoogleTest was there and built the
# programs only: configure again, so that the tests are found, and build all.
cmake -S . -B build >/dev/null
cmake --build build -j"$jobs"
# The kernel of the emulated PC the console display is tested in, unpacked
# from Debian's package once and kept in build/ (both suites use it). Off
# CI a machine that cannot fetch it skips those tests, saying why.
./scripts/fetch-pc-kernel.sh build/pc-kernel || [ -z "${CI:-}" ]
TESSALY_PC_KERNEL=$(pwd)/build/pc-kernel
export TESSALY_PC_KERNEL
ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs"

CC=clang CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug \
    -DTESSALY_SANITIZE=address,undefined >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(pwd)/scripts/lsan.supp \
    UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j"$jobs"

# A short run of every fuzz target on its seeds.
./scripts/fuzz-short.sh
