#!/bin/sh
# make-pictures.sh DIR: writes the benchmark pictures into DIR (made when
# missing; files already there are kept). Two sizes, "small" (1280 x 1024)
# and "large" (4000 x 3000), of one photo-like picture: ImageMagick's
# built-in wizard painting scaled up with a little Gaussian grain, as a
# scanned photograph has. Each size is written in every format the loaders
# read, by independent encoders (ImageMagick, netpbm, libjpeg-turbo):
#
#   NAME.ppm NAME.plain.ppm NAME.pgm NAME.plain.pgm   netpbm, raw and plain
#   NAME.gif        GIF87a, full 256-entry table (ImageMagick)
#   NAME.256.ppm    the GIF's 256 colours as a PPM (source of the 8-bit files)
#   NAME.bmp8.bmp   BMP, 8 bits, uncompressed (ppmtobmp)
#   NAME.rle8.bmp   BMP, 8 bits, RLE8 (ImageMagick BMP3)
#   NAME.bmp24.bmp  BMP, 24 bits (ppmtobmp)
#   NAME.pcx        PCX, 8 bits, one plane (ppmtopcx -8bit)
#   NAME.bmp4.bmp   BMP, 4 bits (ppmtobmp of NAME.16.ppm, the picture in 16
#                   colours by ImageMagick)
#   NAME.tga        Targa, 24 bits, uncompressed (pamtotga -rgb -norle)
#   NAME.rle        Utah RLE (pnmtorle)
#   NAME.sgi        SGI, run-length encoded (pnmtosgi -rle)
#   NAME.jpg NAME.prog.jpg   JPEG baseline and progressive, quality 90 (cjpeg)
#   NAME.grey.jpg   JPEG greyscale, quality 90 (cjpeg -grayscale)
#   NAME.pbm NAME.plain.pbm   PBM, raw and plain (pamditherbw of NAME.pgm)
#   NAME.bmp1.bmp   BMP, 1 bit (ppmtobmp of NAME.pbm)
#   NAME.pcx4.pcx   PCX, 16 colours in four one-bit planes (pnmquant 16,
#                   ppmtopcx -planes=4)
#
# Three sizes: "small" (1280 x 1024), "large" (4000 x 3000) and "tiny"
# (8 x 8; 16 x 16 for the GIF and the 8-bit files made from it), the last for each program's cost before and after its decoding,
# which compare-peers.sh subtracts. tiny.bmp (24 bits) and tiny.jpg are
# kept under those names for the benchmarks that use them.
#
# ImageMagick is called as /usr/bin/convert when present, so that no
# wrapper on the PATH takes part.
set -eu

dir=${1:?usage: make-pictures.sh DIR}
mkdir -p "$dir"
cd "$dir"

if [ -x /usr/bin/convert ]; then IM=/usr/bin/convert; else IM=convert; fi
have() { command -v "$1" >/dev/null 2>&1; }

make_size() {
    name=$1 size=$2
    [ -s "$name.ppm" ] || "$IM" wizard: -resize "$size!" -seed 7 -attenuate 0.25 +noise Gaussian \
        -depth 8 "ppm:$name.ppm"
    [ -s "$name.pgm" ] || ppmtopgm "$name.ppm" >"$name.pgm"
    [ -s "$name.plain.ppm" ] || pnmtoplainpnm "$name.ppm" >"$name.plain.ppm"
    [ -s "$name.plain.pgm" ] || pnmtoplainpnm "$name.pgm" >"$name.plain.pgm"
    if [ ! -s "$name.gif" ]; then
        if [ "$name" = tiny ]; then
            # The GIF reader takes only full 256-entry colour tables, which
            # 64 pixels cannot fill: 16 x 16 pixels of 256 colours.
            awk 'BEGIN { print "P3 16 16 255"; for (i = 0; i < 256; ++i) print i, (i * 7) % 256, 255 - i }' |
                "$IM" ppm:- "GIF87:$name.gif"
        else
            "$IM" "$name.ppm" -colors 256 "GIF87:$name.gif"
        fi
        # Global colour table present with 2^(7+1) entries.
        flags=$(od -An -tu1 -j10 -N1 "$name.gif" | tr -d ' ')
        if [ $((flags & 0x87)) -ne $((0x87)) ]; then
            echo "make-pictures: $name.gif has no 256-entry colour table" >&2
            exit 1
        fi
    fi
    [ -s "$name.256.ppm" ] || "$IM" "$name.gif" -depth 8 "ppm:$name.256.ppm"
    [ -s "$name.bmp8.bmp" ] || ppmtobmp -windows -bpp 8 "$name.256.ppm" >"$name.bmp8.bmp" 2>/dev/null
    [ -s "$name.rle8.bmp" ] || "$IM" "$name.gif" -type Palette -compress RLE "BMP3:$name.rle8.bmp"
    [ -s "$name.bmp24.bmp" ] || ppmtobmp -windows -bpp 24 "$name.ppm" >"$name.bmp24.bmp" 2>/dev/null
    [ -s "$name.pcx" ] || ppmtopcx -8bit "$name.256.ppm" >"$name.pcx" 2>/dev/null
    [ -s "$name.16.ppm" ] || "$IM" "$name.ppm" -colors 16 -depth 8 "ppm:$name.16.ppm"
    [ -s "$name.bmp4.bmp" ] || ppmtobmp -windows -bpp 4 "$name.16.ppm" >"$name.bmp4.bmp" 2>/dev/null
    # From standard input: no file name goes into the identification field.
    [ -s "$name.tga" ] || pamtotga -rgb -norle <"$name.ppm" >"$name.tga" 2>/dev/null
    [ -s "$name.rle" ] || pnmtorle "$name.ppm" >"$name.rle" 2>/dev/null
    [ -s "$name.sgi" ] || pnmtosgi -rle "$name.ppm" >"$name.sgi" 2>/dev/null
    if have cjpeg; then
        [ -s "$name.jpg" ] || cjpeg -quality 90 "$name.ppm" >"$name.jpg"
        [ -s "$name.prog.jpg" ] || cjpeg -quality 90 -progressive "$name.ppm" >"$name.prog.jpg"
        [ -s "$name.grey.jpg" ] || cjpeg -quality 90 -grayscale "$name.ppm" >"$name.grey.jpg"
    fi
    [ -s "$name.pbm" ] || pamditherbw "$name.pgm" 2>/dev/null | pamtopnm >"$name.pbm"
    [ -s "$name.plain.pbm" ] || pnmtoplainpnm "$name.pbm" >"$name.plain.pbm"
    [ -s "$name.bmp1.bmp" ] || ppmtobmp -windows -bpp 1 "$name.pbm" >"$name.bmp1.bmp" 2>/dev/null
    [ -s "$name.pcx4.pcx" ] ||
        pnmquant 16 "$name.ppm" 2>/dev/null | ppmtopcx -planes=4 >"$name.pcx4.pcx" 2>/dev/null
}

make_size small 1280x1024
make_size large 4000x3000
if have cjpeg && [ ! -s tiny.jpg ]; then
    "$IM" wizard: -resize '8x8!' -depth 8 ppm:- | cjpeg -quality 90 >tiny.jpg
fi
[ -s tiny.bmp ] || "$IM" wizard: -resize '8x8!' -depth 8 ppm:- | ppmtobmp -windows -bpp 24 >tiny.bmp 2>/dev/null
make_size tiny 8x8
