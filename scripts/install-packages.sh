#!/bin/sh
# Installs the Debian packages of a group that are not installed yet, as
# root or through sudo, and says nothing when all of them are there.
#   install-packages.sh build   what building and running the programs needs
#   install-packages.sh test    the test tools, and build's packages too
set -eu

# The compiler and CMake; the libraries the programs are built against (SDL,
# X11 and chafa are opened at run time; their -dev packages bring the shared
# libraries too).
BUILD="build-essential cmake pkg-config libjpeg62-turbo-dev libdrm-dev libsdl2-dev libx11-dev \
libxext-dev libchafa-dev libglib2.0-dev"
# GoogleTest and Google Benchmark; clang for the sanitizer and fuzz builds;
# the independent encoders and decoders the loaders are checked against; an X
# server, a window manager and X tools for the window's tests; tmux for the
# terminal's; groff and desktop-file-utils for the manual pages and the
# desktop entry; chafa's own tool as the terminal benchmark's peer; python3
# for the sample and seed makers; the emulated PC the console display is
# tested in (its kernel is fetched by scripts/fetch-pc-kernel.sh).
TEST="libgtest-dev libbenchmark-dev clang libclang-rt-14-dev imagemagick netpbm \
libjpeg-turbo-progs ffmpeg xvfb xdotool x11-apps x11-utils openbox tmux groff desktop-file-utils \
chafa python3 qemu-system-x86 busybox-static"

case "${1:-}" in
build) wanted=$BUILD ;;
test) wanted="$BUILD $TEST" ;;
*)
    echo "usage: install-packages.sh build|test" >&2
    exit 2
    ;;
esac

missing=""
for p in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $p" ;;
    esac
done
[ -n "$missing" ] || exit 0

echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
