#!/bin/sh
# Builds the seed folders fuzz/corpus-<target>/ (not committed): small files
# written here by independent encoders (netpbm, ImageMagick, cjpeg), the
# samples, and the shared test corpus beside the repository when present.
# Files above 256 KB are left out: they only slow every execution down.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
corpus="$root/../shared/corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for t in gif jpeg pbm targa rle iris bmp pcx fli convert; do
    rm -rf "fuzz/corpus-$t"
    mkdir -p "fuzz/corpus-$t"
done

have() { command -v "$1" >/dev/null 2>&1; }

# First bytes of a file in hex, without blanks.
head_hex() { head -c "$2" "$1" | od -An -tx1 -v | tr -d ' \n'; }

# Copies a file into a seed folder under a name made from its contents.
add() {
    size=$(wc -c <"$2")
    [ "$size" -gt 0 ] && [ "$size" -le 262144 ] || return 0
    sum=$(cksum <"$2" | cut -d' ' -f1)
    cp "$2" "fuzz/corpus-$1/$sum-$size"
}

# Which target a file feeds, by its signature (not its name).
target_of() {
    h=$(head_hex "$1" 8)
    case "$h" in
    474946383761*) echo gif ;;
    ffd8ff*) echo jpeg ;;
    424d*) echo bmp ;;
    01da*) echo iris ;;
    52cc*) echo rle ;;
    5031* | 5032* | 5033* | 5034* | 5035* | 5036*) echo pbm ;;
    0a0[0-5]01*) echo pcx ;;
    ????????11af* | ????????12af*) echo fli ;;
    ??0[01]02* | ??0[01]0a* | 00010100* | 00010900*) echo targa ;;
    esac
}

# Pictures made here by independent encoders from one small PPM pattern.
if have convert; then
    convert -size 23x17 plasma:fractal -seed 7 "$work/p.ppm" 2>/dev/null || true
    convert -size 23x17 gradient:red-blue "$work/g.ppm" 2>/dev/null || true
fi
for p in "$work/p.ppm" "$work/g.ppm"; do
    [ -s "$p" ] || continue
    b=${p%.ppm}
    add pbm "$p"
    if have convert; then
        convert "$p" -colors 256 "GIF87:$b.gif" 2>/dev/null && add gif "$b.gif"
        convert "$p" -colorspace gray "$b.pgm" 2>/dev/null && add pbm "$b.pgm"
        convert "$p" -monochrome "$b.pbm" 2>/dev/null && add pbm "$b.pbm"
        convert "$p" -compress none "$b-ascii.ppm" 2>/dev/null && add pbm "$b-ascii.ppm"
        convert "$p" SGI:"$b.sgi" 2>/dev/null && add iris "$b.sgi"
        convert "$p" -colors 200 BMP3:"$b-8.bmp" 2>/dev/null && add bmp "$b-8.bmp"
        convert "$p" -colors 200 -compress RLE BMP3:"$b-rle8.bmp" 2>/dev/null && add bmp "$b-rle8.bmp"
        convert "$p" -colors 16 -compress RLE BMP3:"$b-rle4.bmp" 2>/dev/null && add bmp "$b-rle4.bmp"
        convert "$p" -type truecolor BMP3:"$b-24.bmp" 2>/dev/null && add bmp "$b-24.bmp"
        convert "$p" -monochrome BMP3:"$b-1.bmp" 2>/dev/null && add bmp "$b-1.bmp"
        convert "$p" -colors 16 PCX:"$b-16.pcx" 2>/dev/null && add pcx "$b-16.pcx"
        convert "$p" -colors 200 PCX:"$b-256.pcx" 2>/dev/null && add pcx "$b-256.pcx"
    fi
    if have pnmtosgi; then
        pnmtosgi -rle "$p" >"$b-rle.sgi" 2>/dev/null && add iris "$b-rle.sgi"
        pnmtosgi -verbatim "$p" >"$b-v.sgi" 2>/dev/null && add iris "$b-v.sgi"
    fi
    have pnmtorle && pnmtorle "$p" >"$b.rle" 2>/dev/null && add rle "$b.rle"
    have pnmtorle && [ -s "$b.pgm" ] && pnmtorle "$b.pgm" >"$b-grey.rle" 2>/dev/null &&
        add rle "$b-grey.rle"
    have ppmtopcx && ppmtopcx "$p" >"$b.pcx" 2>/dev/null && add pcx "$b.pcx"
    have ppmtobmp && ppmtobmp -bpp 24 "$p" >"$b-nb.bmp" 2>/dev/null && add bmp "$b-nb.bmp"
    have ppmtotga && ppmtotga -rgb -norle "$p" >"$b.tga" 2>/dev/null && add targa "$b.tga"
    # Run-length packets, an identification field, 32 bits, a bottom-up
    # colour-mapped header, rows right to left.
    have ppmtotga && ppmtotga -rgb "$p" >"$b-rle.tga" 2>/dev/null && add targa "$b-rle.tga"
    have ppmtotga && ppmtotga -rgb -norle -name seed "$p" >"$b-id.tga" 2>/dev/null &&
        add targa "$b-id.tga"
    if have convert; then
        convert "$p" -compress RLE TGA:"$b-im-rle.tga" 2>/dev/null && add targa "$b-im-rle.tga"
        convert "$p" -alpha set -compress none TGA:"$b-32.tga" 2>/dev/null && add targa "$b-32.tga"
        convert "$p" -flop -orient TopRight -compress none TGA:"$b-rtl.tga" 2>/dev/null &&
            add targa "$b-rtl.tga"
        # BMP: top-down rows, a short colour table with the data at bfOffBits,
        # a 4-bit file, and a 24-bit file with a colour table.
        convert "$p" -colors 40 BMP3:"$b-40.bmp" 2>/dev/null && add bmp "$b-40.bmp"
        convert "$p" -colors 12 -compress none BMP3:"$b-4.bmp" 2>/dev/null && add bmp "$b-4.bmp"
    fi
    if have ppmtobmp && [ -s "$b-24.bmp" ]; then
        # The 24-bit file turned top-down: negative height, rows reversed.
        python3 - "$b-24.bmp" "$b-td.bmp" <<'PY' 2>/dev/null && add bmp "$b-td.bmp"
import struct, sys
f = bytearray(open(sys.argv[1], "rb").read())
off, w, h = struct.unpack_from("<I", f, 10)[0], *struct.unpack_from("<ii", f, 18)
row = (3 * w + 3) // 4 * 4
rows = [f[off + i * row:off + (i + 1) * row] for i in range(h)]
struct.pack_into("<i", f, 22, -h)
f[off:off + row * h] = b"".join(reversed(rows))
open(sys.argv[2], "wb").write(f)
PY
    fi
    have cjpeg && cjpeg "$p" >"$b.jpg" 2>/dev/null && add jpeg "$b.jpg"
    have cjpeg && cjpeg -progressive -grayscale "$p" >"$b-pg.jpg" 2>/dev/null &&
        add jpeg "$b-pg.jpg"
    # A camera-style file (no JFIF segment first) and files cut short.
    if have cjpeg && [ -s "$b.jpg" ]; then
        { printf '\377\330\377\341\000\020Exif\000\000MM\000*\000\000\000\010'; tail -c +3 "$b.jpg"; } \
            >"$b-exif.jpg" && add jpeg "$b-exif.jpg"
        head -c $(($(wc -c <"$b.jpg") - 2)) "$b.jpg" >"$b-noeoi.jpg" && add jpeg "$b-noeoi.jpg"
        head -c $(($(wc -c <"$b-pg.jpg") / 2)) "$b-pg.jpg" >"$b-pg-cut.jpg" && add jpeg "$b-pg-cut.jpg"
    fi
done
# GIF layouts: small tables, interlaced rows, a local table, extension
# blocks before the image; 16-bit netpbm samples.
if have convert; then
    p="$work/p.ppm"
    if [ -s "$p" ]; then
        convert "$p" -colors 16 -interlace GIF "GIF87:$work/i16.gif" 2>/dev/null && add gif "$work/i16.gif"
        convert "$p" -colors 4 "GIF87:$work/c4.gif" 2>/dev/null && add gif "$work/c4.gif"
        convert "$p" -depth 16 "$work/p16.ppm" 2>/dev/null && add pbm "$work/p16.ppm"
        convert "$p" -colorspace gray -depth 16 "$work/p16.pgm" 2>/dev/null && add pbm "$work/p16.pgm"
    fi
fi
if have ppmtogif && have pnmquant && [ -s "$work/p.ppm" ]; then
    pnmquant 16 "$work/p.ppm" 2>/dev/null | ppmtogif -interlace -comment "seed" >"$work/n.gif" 2>/dev/null &&
        add gif "$work/n.gif"
fi
# Hand-written: a comment extension before the image, a 4-entry global
# table and a local 2-entry table, over short data.
printf 'GIF87a\004\000\002\000\201\000\000\000\000\000\377\377\377\000\000\377\377\000\000!\376\003abc\000,\000\000\000\000\004\000\002\000\200\377\000\000\000\000\377\002\002\104\001\000;' >"$work/h.gif"
add gif "$work/h.gif"
printf 'P5 2 2 65535\n\000\001\377\377\200\000\000\200' >"$work/w.pgm"
add pbm "$work/w.pgm"
printf 'P6 1 2 1000\n\003\350\000\000\001\364\000\001\000\002\000\003' >"$work/w.ppm"
add pbm "$work/w.ppm"

for s in samples/*.gif; do
    [ -f "$s" ] && add gif "$s"
done

# Small true-colour pictures for the reduction: width, height, a 16-bit
# colour count, then colours.
printf '\007\005\001\000\377\000\000\000\377\000\000\000\377' >"$work/c1"
add convert "$work/c1"
[ -s "$work/p.ppm" ] && { printf '\026\020\000\020'; tail -c 1200 "$work/p.ppm"; } >"$work/c2" &&
    add convert "$work/c2"

# The shared corpus, sorted by signature.
if [ -d "$corpus" ]; then
    find "$corpus" -type f >"$work/list"
    while IFS= read -r f; do
        t=$(target_of "$f")
        # Targa files have no signature of their own beyond the viewer's.
        case "$f" in *.tga | *.TGA) t=targa ;; esac
        [ -n "$t" ] && add "$t" "$f"
    done <"$work/list"
fi

for t in gif jpeg pbm targa rle iris bmp pcx fli convert; do
    echo "corpus-$t: $(ls "fuzz/corpus-$t" | wc -l) files"
done
