#!/bin/sh
# short-files-cost.sh [-B OTHER_BUILD] [BUILD]
#
# Peak resident memory and processor time of both programs (the converter,
# and the viewer in a scripted run that ends at once) on small files whose
# headers claim huge pictures, one of each format, each file a few hundred
# bytes. Prints one row per file: its size, then KB of peak memory and
# seconds of processor time (user + system) for each program, and for the
# second build with -B, measured in the same round. Peak memory includes the
# first touch of fresh memory: it is what the file makes the program commit.
# Goal: every run under 96 MB and 1 s.
set -eu
cd "$(dirname "$0")/.."
other=""
if [ "${1:-}" = "-B" ]; then
    other=$2
    shift 2
fi
build=${1:-build}
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'EOF'
import struct, sys, os
out = sys.argv[1]
def put(name, data):
    open(os.path.join(out, name), 'wb').write(data)
big, rgb = 30000, 18000  # 900 MB of 8-bit pixels, 972 MB of 24-bit ones
put('ppm', b'P6\n%d %d\n255\n' % (rgb, rgb) + bytes(300))
put('pgm', b'P5\n%d %d\n255\n' % (big, big) + bytes(300))
put('pbm', b'P4\n%d %d\n' % (big, big) + bytes(300))
put('plain.pgm', b'P2\n%d %d\n255\n' % (big, big) + b'1 2 3 ' * 50)
def bmp(w, h, bits, compression, table):
    return (b'BM' + struct.pack('<IHHI', 0, 0, 0, 54 + table) +
            struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, compression, 0, 0, 0, 0, 0))
put('bmp', bmp(rgb, rgb, 24, 0, 0) + bytes(300))
put('rle8.bmp', bmp(big, big, 8, 1, 1024) + bytes(1024) + bytes([10, 5] * 50))
gif = (b'GIF87a' + struct.pack('<HHBBB', big, big, 0x80, 0, 0) + bytes(6) + b',' +
       struct.pack('<HHHHB', 0, 0, big, big, 0) + bytes([2, 10]) +
       bytes([0x84, 0x8f, 0xa9, 0xcb, 0xed, 0x0f, 0xa3, 0x9c, 0xb4, 0xda]) + b'\x00;')
put('gif', gif)
pcx = bytearray(128)
pcx[0:4] = bytes([10, 5, 1, 8])
struct.pack_into('<HHHH', pcx, 4, 0, 0, big - 1, big - 1)
pcx[65] = 1
struct.pack_into('<H', pcx, 66, big)
put('pcx', bytes(pcx) + bytes([0xC5, 7] * 100))
put('tga', struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, rgb, rgb, 24, 0) + bytes(300))
# Three channels, a background and clear-first: the lines it never reaches
# would be filled.
rle = struct.pack('<HhhHHBBBBB', 0xCC52, 0, 0, rgb, rgb, 0x01, 3, 8, 0, 0) + bytes([200, 100, 50, 0])
put('rle', rle + bytes([6, 9, 7, 0]) * 10)
put('sgi', struct.pack('>HBBHHHH', 474, 0, 1, 3, 15000, 15000, 3) + bytes(500) + bytes(300))
EOF

# measure BUILD FILE: "KB seconds" of the converter, then of the viewer.
measure() {
    /usr/bin/time -f "%M %U %S" -o "$work/t" "$1/tessaly-topnm" "$2" >/dev/null 2>&1 || true
    topnm=$(tail -n 1 "$work/t" | awk '{ printf "%8d KB %5.2f s", $1, $2 + $3 }')
    TESSALY_DISPLAY=none TESSALY_KEYS=esc /usr/bin/time -f "%M %U %S" -o "$work/t" \
        "$1/tessaly" "$2" >/dev/null 2>&1 </dev/null || true
    viewer=$(tail -n 1 "$work/t" | awk '{ printf "%8d KB %5.2f s", $1, $2 + $3 }')
    printf '  converter %s  viewer %s' "$topnm" "$viewer"
}

for file in "$work"/*; do
    name=$(basename "$file")
    printf '%-10s %5d B %s' "$name" "$(wc -c <"$file")" "$(measure "$build" "$file")"
    if [ -n "$other" ]; then printf '  | -B%s' "$(measure "$other" "$file")"; fi
    printf '\n'
done
