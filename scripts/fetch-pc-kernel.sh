#!/bin/sh
# Fetches the kernel of the emulated PC that the console display's tests
# boot: Debian's kernel package (the one linux-image-amd64 names) unpacked
# into DIR, not installed (no initramfs is generated), keeping only the
# kernel (DIR/vmlinuz) and the modules of the display adapters
# (DIR/modules). A kernel already there is kept: reruns cost nothing.
set -eu
dir=${1:?usage: fetch-pc-kernel.sh DIR}

package_name() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n 1
}

if [ -f "$dir/vmlinuz" ] && [ -d "$dir/modules" ]; then
    exit 0
fi
package=$(package_name)
if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    package=$(package_name)
fi
if [ -z "$package" ]; then
    echo "fetch-pc-kernel.sh: apt knows no linux-image-amd64 package" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work" # apt's download user writes there
if ! (cd "$work" && apt-get download -qq "$package" 2>/dev/null); then
    # The lists may name a version the archive no longer has.
    [ "$(id -u)" -eq 0 ] && apt-get update -qq
    package=$(package_name)
    (cd "$work" && apt-get download -qq "$package")
fi
mkdir -p "$work/root"
dpkg-deb --fsys-tarfile "$work"/*.deb | tar -x -C "$work/root" --wildcards \
    './boot/vmlinuz-*' './lib/modules/*/kernel/drivers/gpu/drm/*' \
    './lib/modules/*/kernel/drivers/virtio/*'
rm -rf "$dir.new"
mkdir -p "$dir.new"
mv "$work"/root/boot/vmlinuz-* "$dir.new/vmlinuz"
mv "$work"/root/lib/modules/*/kernel "$dir.new/modules"
echo "$package" >"$dir.new/package"
rm -rf "$dir"
mv "$dir.new" "$dir"
echo "fetch-pc-kernel.sh: $package in $dir"
