#!/bin/sh
# Makes the sample pictures under samples/: one small picture of every format
# the viewer reads, and an FLI animation. The pictures are drawn here with
# ImageMagick (and netpbm for the dithering) and written by independent
# encoders: ImageMagick, netpbm and cjpeg; the FLI by scripts/write-fli.py.
# Every step is deterministic, so a second run writes the same bytes.
#
# Each file is written in the form the viewer's loaders read: the GIF as
# GIF87a with a full 256-entry colour table and no extensions, the Targa
# file uncompressed 24-bit without an identification field.
set -eu
cd "$(dirname "$0")/.."
mkdir -p samples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- Source pictures ----------------------------------------------------------

# A mosaic of hexagonal tiles: hue sweeps across the picture, lightness rolls
# in a gentle wave, and each tile varies a little by a fixed hash.
mosaic_mvg() {
    awk -v W="$1" -v H="$2" '
    function channel(p, q, t) {
        if (t < 0) t += 1
        if (t > 1) t -= 1
        if (t < 1 / 6) return p + (q - p) * 6 * t
        if (t < 1 / 2) return q
        if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6
        return p
    }
    function hsl(h, s, l,   q, p) {
        q = l < 0.5 ? l * (1 + s) : l + s - l * s
        p = 2 * l - q
        return sprintf("#%02x%02x%02x", int(255 * channel(p, q, h + 1 / 3) + 0.5),
                       int(255 * channel(p, q, h) + 0.5), int(255 * channel(p, q, h - 1 / 3) + 0.5))
    }
    BEGIN {
        R = 30; r = R - 2.5; dx = sqrt(3) * R; dy = 1.5 * R
        for (row = -1; row * dy < H + R; row++)
            for (col = -1; col * dx < W + dx; col++) {
                cx = col * dx + (row % 2 ? dx / 2 : 0); cy = row * dy
                n = (col * 7919 + row * 104729) % 997
                n = (n < 0 ? -n : n) / 997
                h = cx / W * 0.8 + cy / H * 0.25 + 0.55 + 0.06 * (n - 0.5)
                h -= int(h)
                l = 0.42 + 0.16 * sin(cx / 90 + cy / 140) + 0.10 * (n - 0.5)
                printf "fill %s polygon", hsl(h, 0.70, l)
                for (k = 0; k < 6; k++) {
                    a = 3.14159265 / 180 * (60 * k + 30)
                    printf " %.1f,%.1f", cx + r * cos(a), cy + r * sin(a)
                }
                print ""
            }
    }'
}
convert -size 840x640 xc:'#15161c' +antialias -draw "$(mosaic_mvg 840 640)" \
    -depth 8 ppm:"$work/mosaic.ppm"

# An evening sea: a sky fading from deep blue to orange, the sun on the
# horizon with its glitter on the water, a dark headland. Drawn at 320 x 200
# and scaled by the arguments' factor.
sunset() {
    w=$((320 * $1)); sky=$((130 * $1)); sea=$((70 * $1))
    convert -size "${w}x$sky" gradient:'#14204a'-'#f3a35c' \
        \( -size "${w}x$sea" gradient:'#3a3f6a'-'#0a1228' \) -append \
        -draw "scale $1,$1 fill '#ffe7a0' circle 205,130 205,106" \
        -draw "scale $1,$1 fill '#f3a35c' rectangle 0,130 320,131" \
        -draw "scale $1,$1 fill '#f7c97a' rectangle 190,136 220,137 rectangle 195,142 215,143
               rectangle 185,149 225,150 rectangle 198,157 212,158 rectangle 192,166 218,167
               rectangle 200,176 210,177" \
        -draw "scale $1,$1 fill '#241a30' polygon 0,131 0,86 22,80 48,92 70,104 98,118 122,131" \
        -depth 8 ppm:"$2"
}
sunset 1 "$work/sunset.ppm"
sunset 2 "$work/sunset-large.ppm"
convert "$work/sunset-large.ppm" -resize 800x500 -depth 8 ppm:"$work/sunset-800.ppm"

# A rainbow over green hills.
convert -size 320x200 gradient:'#8fc1ea'-'#f4f9ff' -fill none -strokewidth 6 \
    -stroke '#e8413c' -draw 'circle 160,205 160,75' -stroke '#f28c28' -draw 'circle 160,205 160,81' \
    -stroke '#f6d02f' -draw 'circle 160,205 160,87' -stroke '#4cb04f' -draw 'circle 160,205 160,93' \
    -stroke '#3a8fd8' -draw 'circle 160,205 160,99' -stroke '#4a4cb5' -draw 'circle 160,205 160,105' \
    -stroke '#8a4fb0' -draw 'circle 160,205 160,111' -stroke none \
    -fill '#5a9e45' -draw 'ellipse 70,215 150,55 0,360' \
    -fill '#3f7f36' -draw 'ellipse 270,222 140,50 0,360' -depth 8 ppm:"$work/rainbow.ppm"

# A colour wheel: hue around the centre, saturation growing outwards.
convert -size 128x128 xc: -colorspace HSB \
    -channel R -fx 'atan2(j-63.5,i-63.5)/(2*pi)+0.5' \
    -channel G -fx 'hypot(i-63.5,j-63.5)<62?min(1,hypot(i-63.5,j-63.5)/60):0' \
    -channel B -fx 'hypot(i-63.5,j-63.5)<62?1:0.15' +channel \
    -colorspace sRGB -depth 8 ppm:"$work/wheel.ppm"

# Clouds of colour (a plasma fractal from a fixed seed, softened).
convert -seed 11 -size 160x100 plasma:steelblue-gold -blur 0x1 -depth 8 ppm:"$work/clouds.ppm"

# ImageMagick's own built-in pictures: the rose photograph, the wizard
# drawing and a granite texture.
convert rose: -resize 200% -depth 8 ppm:"$work/rose.ppm"
convert wizard: -resize 50% -depth 8 ppm:"$work/wizard.ppm"
convert wizard: -colorspace Gray -depth 8 pgm:"$work/wizard-grey.pgm"
convert granite: granite: +append -strip -depth 8 pgm:"$work/granite.pgm"

# --- The samples -------------------------------------------------------------

# mosaic.gif: GIF87a, 256 colours, 840 x 640: larger than 800 x 600, so it
# opens at 1024 x 768 and pans after a step down with -.
convert "$work/mosaic.ppm" +dither -colors 256 GIF87:samples/mosaic.gif

# wizard.bmp: BMP, 8 bits a pixel, run-length encoded: the wizard, 240 x 320.
convert "$work/wizard.ppm" +dither -colors 256 -type palette -compress RLE BMP3:samples/wizard.bmp

# rose.bmp: BMP, 24 bits a pixel: the rose photograph, 140 x 92.
ppmtobmp -bpp 24 "$work/rose.ppm" >samples/rose.bmp 2>/dev/null

# clouds.pcx: PCX, 8 bits a pixel with a 256-colour palette: the clouds
# reduced to 255 colours, 160 x 100. Black leads the palette: the viewer
# clears the screen to colour 0, which is then the colour around the picture.
convert "$work/clouds.ppm" -colors 255 -depth 8 ppm:"$work/clouds-255.ppm"
convert -size 1x1 xc:black \( "$work/clouds-255.ppm" -unique-colors \) +append \
    -depth 8 ppm:"$work/clouds-palette.ppm"
ppmtopcx -8bit -palette="$work/clouds-palette.ppm" "$work/clouds-255.ppm" >samples/clouds.pcx 2>/dev/null

# clouds.ppm: PPM (raw): the same clouds in true colour, 160 x 100.
cp "$work/clouds.ppm" samples/clouds.ppm

# wheel.tga: Targa, uncompressed 24 bits a pixel: the colour wheel, 128 x 128.
pamtotga -rgb -norle -name '' "$work/wheel.ppm" >samples/wheel.tga 2>/dev/null

# rainbow.rle: Utah RLE, three channels: the rainbow, 320 x 200. pnmtorle
# stamps the date of the run into a comment; the comment is dropped so that
# the file comes out the same on every run.
pnmtorle "$work/rainbow.ppm" >"$work/rainbow.rle" 2>/dev/null
python3 - "$work/rainbow.rle" samples/rainbow.rle <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
flags, channels, _, map_channels, map_length = data[10:15]
at = 15 + (1 if flags & 2 else channels) + (1 if channels % 2 == 0 else 0)
at += map_channels * (2 << map_length if map_channels else 0)
if flags & 8:
    length, = struct.unpack_from('<H', data, at)
    data = data[:10] + bytes([flags & ~8]) + data[11:at] + data[at + 2 + length + length % 2:]
open(sys.argv[2], 'wb').write(data)
PY

# sunset.sgi: SGI/IRIS, run-length encoded, three channels: the evening sea,
# 320 x 200.
pnmtosgi -rle "$work/sunset.ppm" >samples/sunset.sgi 2>/dev/null

# sunset.jpg: JPEG in colour, 800 x 500: the evening sea drawn larger, shown
# in the 800 x 600 true-colour mode.
cjpeg -quality 85 -optimize "$work/sunset-800.ppm" >samples/sunset.jpg

# wizard-grey.jpg: JPEG in greyscale, 480 x 640: the whole wizard.
cjpeg -quality 85 -optimize "$work/wizard-grey.pgm" >samples/wizard-grey.jpg

# wizard.pbm: PBM (raw), black and white: the wizard dithered, 240 x 320.
convert "$work/wizard.ppm" -colorspace Gray -depth 8 pgm:- |
    pamditherbw -fs -randomseed 1 | pamtopnm >samples/wizard.pbm

# granite.pgm: PGM (raw), 256 greys: two granite tiles, 256 x 128.
cp "$work/granite.pgm" samples/granite.pgm

# bounce.fli: FLI, 320 x 200, 40 frames: a ball bouncing over a chequered
# floor under an evening sky.
python3 scripts/write-fli.py samples/bounce.fli

# --- Checks of the forms the loaders read ------------------------------------
python3 - samples <<'PY'
import os, sys
folder = sys.argv[1]
def read(name):
    return open(os.path.join(folder, name), 'rb').read()
gif = read('mosaic.gif')
assert gif[:6] == b'GIF87a', 'mosaic.gif is not GIF87a'
assert gif[10] & 0x87 == 0x87, 'mosaic.gif: the colour table is not 256 entries'
assert gif[13 + 768] == 0x2C, 'mosaic.gif: the image does not follow the colour table'
tga = read('wheel.tga')
assert tga[:4] == b'\0\0\x02\0' and tga[16] == 24, 'wheel.tga is not uncompressed 24-bit without ID'
total = sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder))
assert total < 700 * 1024, 'samples/ has grown to %d bytes' % total
PY
