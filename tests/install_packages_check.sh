#!/bin/sh
# scripts/install-packages.sh against stand-ins for dpkg-query and apt-get:
# the build group asks for none of the test tools, the test group asks for
# them, only missing packages are asked for, and nothing is said or run when
# all are there. Then setup.sh installs the build group, test.sh the tests'.
#   install_packages_check.sh SOURCE_DIR
set -eu
source_dir=$1
script="$source_dir/scripts/install-packages.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
INSTALLED="$work/installed"
CALLS="$work/calls"
export INSTALLED CALLS
: >"$INSTALLED"

# Installed: the packages listed in $INSTALLED (the name is the last argument).
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
for name; do :; done
grep -qx "$name" "$INSTALLED" || exit 1
printf 'install ok installed'
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$CALLS"
EOF
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
chmod +x "$work/bin/"*
PATH="$work/bin:$PATH"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# The packages the last run asked apt-get to install, one a line.
asked() { sed -n 's/^apt-get install -y -qq --no-install-recommends //p' "$CALLS" | tr ' ' '\n'; }

# A machine with none of them.
: >"$CALLS"
said=$(sh "$script" build)
build=$(asked)
[ -n "$build" ] || fail "build asked for nothing"
case "$said" in "Installing: "*) ;; *) fail "build said: $said" ;; esac
for p in build-essential cmake libsdl2-dev libjpeg62-turbo-dev libchafa-dev libdrm-dev; do
    echo "$build" | grep -qx "$p" || fail "build does not install $p"
done
for p in libgtest-dev libbenchmark-dev clang imagemagick netpbm ffmpeg xvfb openbox tmux \
    qemu-system-x86 busybox-static; do
    echo "$build" | grep -qx "$p" && fail "build installs the test tool $p"
done

: >"$CALLS"
sh "$script" test >/dev/null
tools=$(asked)
for p in libgtest-dev libbenchmark-dev clang imagemagick netpbm libjpeg-turbo-progs ffmpeg xvfb \
    xdotool openbox tmux groff qemu-system-x86 busybox-static; do
    echo "$tools" | grep -qx "$p" || fail "test does not install $p"
done

# Some there: only the others are asked for.
echo "$build" | head -n 3 >"$INSTALLED"
: >"$CALLS"
sh "$script" build >/dev/null
again=$(asked)
[ "$(echo "$again" | wc -l)" -eq "$(($(echo "$build" | wc -l) - 3))" ] ||
    fail "asked again for installed packages: $again"

# All there: silent, and apt-get is not run.
printf '%s\n%s\n' "$build" "$tools" >"$INSTALLED"
: >"$CALLS"
for group in build test; do
    said=$(sh "$script" $group 2>&1)
    [ -z "$said" ] || fail "$group said: $said"
done
[ ! -s "$CALLS" ] || fail "apt-get ran with everything installed: $(cat "$CALLS")"

sh "$script" other 2>/dev/null && fail "an unknown group was accepted"
grep -q '^\./scripts/install-packages\.sh build$' "$source_dir/scripts/setup.sh" ||
    fail "setup.sh does not install the build group"
grep -q '^\./scripts/install-packages\.sh test$' "$source_dir/scripts/test.sh" ||
    fail "test.sh does not install the test tools"
echo "install-packages: build and test groups apart, quiet when all is there"
