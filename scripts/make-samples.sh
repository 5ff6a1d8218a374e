#!/bin/sh
# Makes the sample pictures under samples/ with independent encoders.
# The GIF samples come from ImageMagick's GIF87 writer and must carry a full
# 256-entry colour table, which the viewer's GIF reader expects.
set -eu
cd "$(dirname "$0")/.."
mkdir -p samples

convert rose: -resize 640x420 -colors 256 GIF87:samples/rose.gif
convert wizard: -resize 900x1100\! -colors 256 GIF87:samples/wizard.gif

for f in samples/*.gif; do
    python3 - "$f" <<'PY'
import sys
b = open(sys.argv[1], 'rb').read()
assert b[:6] == b'GIF87a', 'not GIF87a'
assert b[10] & 0x87 == 0x87, 'colour table is not 256 entries'
PY
done
