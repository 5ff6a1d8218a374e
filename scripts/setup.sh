#!/bin/sh
# Installs what Tessaly needs on Debian 12 (only what is missing), then
# configures build/ and builds the two programs, tessaly and tessaly-topnm.
# The tests are built by scripts/test.sh. Runs as root or through sudo.
set -eu
cd "$(dirname "$0")/.."

PACKAGES="build-essential cmake pkg-config clang libclang-rt-14-dev libsdl2-dev libjpeg62-turbo-dev \
libx11-dev libxext-dev libchafa-dev libglib2.0-dev libdrm-dev libgtest-dev libbenchmark-dev \
imagemagick netpbm libjpeg-turbo-progs ffmpeg xvfb xdotool x11-apps x11-utils openbox tmux \
groff desktop-file-utils chafa python3"
# Test tools: the emulated PC that the console display is tested in (its
# kernel is fetched by scripts/test.sh).
PACKAGES="$PACKAGES qemu-system-x86 busybox-static"

missing=""
for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $p" ;;
    esac
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    # shellcheck disable=SC2086
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tessaly tessaly-topnm
