#!/bin/sh
# Installs what building and running Tessaly needs on Debian 12 (only what is
# missing), then configures build/ and builds the two programs, tessaly and
# tessaly-topnm. The test tools are installed, and the tests built, by
# scripts/test.sh. Runs as root or through sudo.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-packages.sh build

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tessaly tessaly-topnm
