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

for t in gif jpeg pbm targa rle iris bmp pcx fli convert topnm; do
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

# Small hostile files, kept as regression cases: headers that claim huge
# pictures over a few hundred bytes of data (baseline and progressive, the
# scan data ending at a marker), a progressive file that repeats one scan a
# thousand times, a comment segment cut short, every sample cut to half its
# length, the first 6 to 20 bytes of an animation, and Targa greyscale and
# colour-mapped files.
if [ -s "$work/p.jpg" ] && [ -s "$work/p-pg.jpg" ]; then
    python3 - "$work" <<'PY' 2>/dev/null || true
import struct, sys
work = sys.argv[1]

def segments(data):
    """(marker, start, end) of each marker segment up to the first scan's data."""
    at, found = 2, []
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        length = struct.unpack_from(">H", data, at + 2)[0]
        found.append((marker, at, at + 2 + length))
        at += 2 + length
    return found

def claim(data, width, height):
    data = bytearray(data)
    for marker, start, _ in segments(data):
        if marker in (0xC0, 0xC1, 0xC2):
            struct.pack_into(">HH", data, start + 5, height, width)
    return bytes(data)

def scans(data):
    """Each scan: its SOS segment and entropy-coded data, up to the next marker."""
    out, at = [], 2
    while at + 4 <= len(data):
        if data[at] != 0xFF or data[at + 1] in (0xD8, 0xD9):
            break
        length = struct.unpack_from(">H", data, at + 2)[0]
        end = at + 2 + length
        if data[at + 1] == 0xDA:
            while end + 1 < len(data) and not (data[end] == 0xFF and data[end + 1] not in (0, *range(0xD0, 0xD8))):
                end += 1
            out.append((at, end))
        at = end
    return out

baseline = open(work + "/p.jpg", "rb").read()
progressive = open(work + "/p-pg.jpg", "rb").read()
open(work + "/huge-baseline.jpg", "wb").write(claim(baseline, 18000, 18000))
open(work + "/huge-progressive.jpg", "wb").write(claim(progressive, 18000, 18000))
every = scans(progressive)
if every:
    first = every[0][0]
    start, end = min(every[1:] or every, key=lambda s: s[1] - s[0])
    body = progressive[:every[-1][1]] + progressive[start:end] * 1000 + b"\xff\xd9"
    open(work + "/repeated-scans.jpg", "wb").write(claim(body, 16000, 16000))
PY
    for f in huge-baseline huge-progressive repeated-scans; do
        [ -s "$work/$f.jpg" ] && add jpeg "$work/$f.jpg"
    done
fi
printf '\377\330\377\376\000\020abc' >"$work/cut-comment.jpg"
add jpeg "$work/cut-comment.jpg"
for s in samples/*; do
    [ -f "$s" ] || continue
    t=$(target_of "$s")
    case "$s" in *.tga) t=targa ;; esac
    [ -n "$t" ] || continue
    head -c $(($(wc -c <"$s") / 2)) "$s" >"$work/half" && add "$t" "$work/half"
done
for n in 6 10 16 20; do
    head -c "$n" samples/bounce.fli >"$work/fli-$n" && add fli "$work/fli-$n"
done
if have ppmtotga && [ -s "$work/p.ppm" ]; then
    ppmtotga -mono -norle "$work/p.ppm" >"$work/grey.tga" 2>/dev/null && add targa "$work/grey.tga"
    ppmtotga -mono "$work/p.ppm" >"$work/grey-rle.tga" 2>/dev/null && add targa "$work/grey-rle.tga"
    pnmquant 64 "$work/p.ppm" 2>/dev/null | ppmtotga -cmap -name colour-mapped >"$work/cmap.tga" 2>/dev/null &&
        add targa "$work/cmap.tga"
    pnmquant 64 "$work/p.ppm" 2>/dev/null | ppmtotga -cmap -norle >"$work/cmap-raw.tga" 2>/dev/null &&
        add targa "$work/cmap-raw.tga"
fi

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

# The converter's whole path starts from every kind of file it may be given.
for t in gif jpeg pbm targa rle iris bmp pcx fli; do
    cp fuzz/corpus-$t/* fuzz/corpus-topnm/ 2>/dev/null || true
done

for t in gif jpeg pbm targa rle iris bmp pcx fli convert topnm; do
    echo "corpus-$t: $(ls "fuzz/corpus-$t" | wc -l) files"
done
