#!/bin/sh
# Runs every test: the normal suite, then the same suite built with the
# address, undefined-behaviour and leak sanitizers.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc)

# scripts/setup.sh built the programs only: build the tests too.
cmake --build build -j"$jobs"
# The kernel of the emulated PC the console display is tested in, unpacked
# from Debian's package once and kept in build/ (both suites use it). Off
# CI a machine that cannot fetch it skips those tests, saying why.
./scripts/fetch-pc-kernel.sh build/pc-kernel || [ -z "${CI:-}" ]
TESSALY_PC_KERNEL=$(pwd)/build/pc-kernel
export TESSALY_PC_KERNEL
ctest --test-dir build --output-on-failure -j"$jobs"

CC=clang CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug \
    -DTESSALY_SANITIZE=address,undefined >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(pwd)/scripts/lsan.supp \
    UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

# A short run of every fuzz target on its seeds.
./scripts/fuzz-short.sh
