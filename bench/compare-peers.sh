#!/bin/bash
# compare-peers.sh [-r ROUNDS] [-b BUILD_DIR] [-d PICTURES_DIR] [FORMAT...]
#
# Whole-process decoding times of tessaly-topnm against the installed peers
# on the same files: netpbm's converters, ImageMagick's convert (to PPM),
# Pillow's Image.open().load() in a python3 process, and libjpeg-turbo's
# djpeg. Every program is a whole process writing its picture to /dev/null
# (Pillow writes nothing). Each round runs ours and every peer once, in an
# order that rotates from round to round, so that a busy spell of a shared
# machine falls on all of them; the figures are medians over the rounds.
# ratio = ours / peer: below 1 we are faster.
#
# FORMAT is one of: gif bmp8 bmp_rle8 bmp24 pcx8 tga24 utah_rle sgi_rle
# ppm_raw ppm_plain pgm_raw pgm_plain jpeg jpeg_prog viewer startup
# (default: all). "startup" is an 8 x 8 BMP: what each program costs before
# and after its decoding, to set beside the small pictures' figures.
# "viewer" times the viewer itself from process start to its exit on the
# 4000 x 3000 GIF, under the none display: it decodes, draws the first
# frame, writes it at the first key test (shot:/dev/null) and ends on the
# Escape that follows.
#
# Pictures: bench/make-pictures.sh writes them (1280 x 1024 "small" and
# 4000 x 3000 "large") into PICTURES_DIR, by default $TESSALY_BENCH_PICTURES
# or /tmp/tessaly-bench-pictures. BUILD_DIR (default: build) must hold
# tessaly-topnm and tessaly built with -DCMAKE_BUILD_TYPE=Release.
set -u

here=$(cd "$(dirname "$0")" && pwd)
rounds=5
build=build
pictures=${TESSALY_BENCH_PICTURES:-/tmp/tessaly-bench-pictures}
while getopts r:b:d: option; do
    case $option in
    r) rounds=$OPTARG ;;
    b) build=$OPTARG ;;
    d) pictures=$OPTARG ;;
    *) sed -n '2,3p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

topnm=$build/tessaly-topnm
viewer=$build/tessaly
if [ ! -x "$topnm" ] || [ ! -x "$viewer" ]; then
    echo "compare-peers: build $topnm and $viewer first" >&2
    exit 2
fi
sh "$here/make-pictures.sh" "$pictures" || exit 1

have() { command -v "$1" >/dev/null 2>&1; }
if [ -x /usr/bin/convert ]; then IM=/usr/bin/convert; else IM=convert; fi
python=
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import PIL.Image' >/dev/null 2>&1; then python=$candidate; break; fi
done
pillow_load='import sys
from PIL import Image
with open(sys.argv[1], "rb") as f:
    Image.open(f).load()'

# Milliseconds of one run of a shell command, or "fail".
run_ms() {
    local start end
    start=$(date +%s%N)
    if ! eval "$1" >/dev/null 2>&1; then echo fail; return; fi
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

median() {
    tr ' ' '\n' | grep -v '^$' | sort -n | awk '{v[NR] = $1} END {
        if (NR == 0) { print "-"; exit }
        if (NR % 2) printf "%.1f", v[(NR + 1) / 2] / 1000
        else printf "%.1f", (v[NR / 2] + v[NR / 2 + 1]) / 2000 }'
}

# peers_for FORMAT FILE: lines of "name<TAB>command".
peers_for() {
    local format=$1 file=$2 netpbm=
    case $format in
    gif) netpbm=giftopnm ;;
    bmp*) netpbm=bmptopnm ;;
    pcx8) netpbm=pcxtoppm ;;
    tga24) netpbm=tgatoppm ;;
    utah_rle) netpbm=rletopnm ;;
    sgi_rle) netpbm=sgitopnm ;;
    ppm_* | pgm_*) netpbm=pnmtopnm ;;
    esac
    if [ -n "$netpbm" ] && have "$netpbm"; then printf '%s\t%s\n' "$netpbm" "$netpbm '$file'"; fi
    case $format in
    jpeg*) have djpeg && printf 'djpeg\tdjpeg -pnm %s\n' "'$file'" ;;
    esac
    have "$IM" && printf 'convert\t%s %s ppm:-\n' "$IM" "'$file'"
    # Pillow reads neither Utah RLE nor, in the versions checked, large
    # plain netpbm files; a failing peer shows as "fail".
    if [ -n "$python" ] && [ "$format" != utah_rle ]; then
        printf 'pillow\t%s -c %q %s\n' "$python" "$pillow_load" "'$file'"
    fi
}

suffix_of() {
    case $1 in
    gif) echo gif ;; bmp8) echo bmp8.bmp ;; bmp_rle8) echo rle8.bmp ;; bmp24) echo bmp24.bmp ;;
    pcx8) echo pcx ;; tga24) echo tga ;; utah_rle) echo rle ;; sgi_rle) echo sgi ;;
    ppm_raw) echo ppm ;; ppm_plain) echo plain.ppm ;; pgm_raw) echo pgm ;;
    pgm_plain) echo plain.pgm ;; jpeg) echo jpg ;; jpeg_prog) echo prog.jpg ;;
    esac
}

# compare LABEL OURS_COMMAND then "name<TAB>command" lines on standard input.
compare() {
    local label=$1 ours=$2 names=() commands=() times=() i r k n t line
    names+=(ours)
    commands+=("$ours")
    while IFS=$'\t' read -r name command; do
        names+=("$name")
        commands+=("$command")
    done
    n=${#names[@]}
    for ((i = 0; i < n; ++i)); do times[i]=; done
    for ((r = 0; r < rounds; ++r)); do
        for ((k = 0; k < n; ++k)); do
            i=$(((k + r) % n))
            t=$(run_ms "${commands[i]}")
            if [ "$t" = fail ]; then
                times[i]=fail
            elif [ "${times[i]}" != fail ]; then
                times[i]="${times[i]} $t"
            fi
        done
    done
    local ours_ms
    ours_ms=$(echo "${times[0]}" | median)
    for ((i = 1; i < n; ++i)); do
        if [ "${times[i]}" = fail ]; then
            printf '%-24s %-10s %10s %10s %8s\n' "$label" "${names[i]}" "$ours_ms" fail -
            continue
        fi
        line=$(echo "${times[i]}" | median)
        printf '%-24s %-10s %10s %10s %8s\n' "$label" "${names[i]}" "$ours_ms" "$line" \
            "$(awk -v a="$ours_ms" -v b="$line" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
    done
}

formats=("$@")
if [ ${#formats[@]} -eq 0 ]; then
    formats=(startup gif bmp8 bmp_rle8 bmp24 pcx8 tga24 utah_rle sgi_rle ppm_raw ppm_plain
        pgm_raw pgm_plain jpeg jpeg_prog viewer)
fi

echo "# $(date -u +%FT%TZ) $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds"
[ -n "$python" ] &&
    echo "# python3 + Pillow start-up alone: $(for ((r = 0; r < rounds; ++r)); do
        run_ms "$python -c 'import PIL.Image'"; echo; done | median) ms"
printf '%-24s %-10s %10s %10s %8s\n' "# file" peer ours_ms peer_ms ratio
for format in "${formats[@]}"; do
    if [ "$format" = viewer ]; then
        file=$pictures/large.gif
        printf 'convert\t%s %s ppm:-\n' "$IM" "'$file'" | compare "viewer large.gif" \
            "TESSALY_DISPLAY=none TESSALY_KEYS=shot:/dev/null '$viewer' '$file'"
        continue
    fi
    if [ "$format" = startup ]; then
        file=$pictures/tiny.bmp
        peers_for bmp24 "$file" | compare "startup tiny.bmp" "'$topnm' '$file'"
        continue
    fi
    suffix=$(suffix_of "$format")
    if [ -z "$suffix" ]; then
        echo "compare-peers: unknown format $format" >&2
        exit 2
    fi
    for size in small large; do
        file=$pictures/$size.$suffix
        [ -s "$file" ] || continue
        peers_for "$format" "$file" | compare "$format $size" "'$topnm' '$file'"
    done
done
echo "# load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
