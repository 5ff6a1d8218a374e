#!/bin/bash
# compare-peers.sh [-r ROUNDS] [-b BUILD_DIR] [-B BEFORE_DIR] [-d PICTURES_DIR] [FORMAT...]
#
# Whole-process times of tessaly-topnm and of the viewer against the
# installed peers on the same files: netpbm's converters, libjpeg-turbo's
# djpeg, ImageMagick's convert (to PPM) and Pillow's Image.open().load() in
# a python3 process when Pillow is installed. Every program is a fresh
# process writing its picture to /dev/null (Pillow writes nothing).
#
# Each program's figure for a picture is its median time on that picture
# less its median time on the 8 x 8 picture of the same kind: what it costs
# to start, load its libraries and end is left out, what the decoding costs
# stays. Each round runs every program once on every file, in an order that
# rotates from round to round, so that a busy spell of a shared machine
# falls on all of them alike. Fresh processes: every figure includes the
# first touch of the memory the program uses.
#
# Output, one line per format and size: our time, the fastest peer and its
# time, and the ratio peer / ours (above 1: we are faster). With -B, the
# build in BEFORE_DIR (tessaly-topnm and tessaly, say /work/baseline) is
# measured in the same rounds and shown beside it, with its own ratio.
# A "# 8x8" line per format gives the start-up times subtracted.
#
# FORMAT is one of: gif bmp8 bmp_rle8 bmp24 bmp1 pcx8 pcx_planes tga24
# utah_rle sgi_rle ppm_raw ppm_plain pgm_raw pgm_plain pbm_raw pbm_plain
# jpeg jpeg_prog jpeg_grey (the converter), and for the viewer, under the
# none display:
#   viewer       the 4000 x 3000 GIF from process start to its exit: decode,
#                first frame, written at the first key test (shot:/dev/null),
#                Escape; against ImageMagick's convert of the same file;
#   jpeg256      a card without true colour (TESSALY_ADAPTER=svga-256) and a
#                colour JPEG: decode, reduction to 256 colours, first frame,
#                Escape at once; against djpeg -colors 256 -dither fs;
#   first_frame  the default card (true colour) and a colour JPEG: decode,
#                first frame, Escape at once; against djpeg's decode.
# (default: all).
#
# Pictures: bench/make-pictures.sh writes them into PICTURES_DIR, by default
# $TESSALY_BENCH_PICTURES or /tmp/tessaly-bench-pictures. BUILD_DIR
# (default: build) must hold tessaly-topnm and tessaly built with
# -DCMAKE_BUILD_TYPE=Release.
set -u

here=$(cd "$(dirname "$0")" && pwd)
rounds=5
build=build
before=
pictures=${TESSALY_BENCH_PICTURES:-/tmp/tessaly-bench-pictures}
while getopts r:b:B:d: option; do
    case $option in
    r) rounds=$OPTARG ;;
    b) build=$OPTARG ;;
    B) before=$OPTARG ;;
    d) pictures=$OPTARG ;;
    *) sed -n '2p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

for dir in "$build" $before; do
    if [ ! -x "$dir/tessaly-topnm" ] || [ ! -x "$dir/tessaly" ]; then
        echo "compare-peers: $dir holds no tessaly-topnm and tessaly" >&2
        exit 2
    fi
done
build=$(cd "$build" && pwd)
[ -n "$before" ] && before=$(cd "$before" && pwd)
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

# Microseconds of one run of a shell command ({} replaced by the quoted
# file name), or "fail".
run_us() {
    local command=${1//\{\}/"'$2'"} start end
    start=$(date +%s%N)
    if ! eval "$command" >/dev/null 2>&1 </dev/null; then echo fail; return; fi
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

# Median in milliseconds of the microsecond figures on standard input.
median() {
    tr ' ' '\n' | grep -v '^$' | sort -n | awk '{v[NR] = $1} END {
        if (NR == 0) { print "-"; exit }
        if (NR % 2) printf "%.1f", v[(NR + 1) / 2] / 1000
        else printf "%.1f", (v[NR / 2] + v[NR / 2 + 1]) / 2000 }'
}

suffix_of() {
    case $1 in
    gif | viewer) echo gif ;; bmp8) echo bmp8.bmp ;; bmp_rle8) echo rle8.bmp ;;
    bmp24) echo bmp24.bmp ;; bmp1) echo bmp1.bmp ;; pcx8) echo pcx ;; pcx_planes) echo pcx4.pcx ;;
    tga24) echo tga ;; utah_rle) echo rle ;; sgi_rle) echo sgi ;;
    ppm_raw) echo ppm ;; ppm_plain) echo plain.ppm ;; pgm_raw) echo pgm ;;
    pgm_plain) echo plain.pgm ;; pbm_raw) echo pbm ;; pbm_plain) echo plain.pbm ;;
    jpeg | jpeg256 | first_frame) echo jpg ;; jpeg_prog) echo prog.jpg ;; jpeg_grey) echo grey.jpg ;;
    esac
}

# programs_for FORMAT: lines of "name<TAB>command" with {} for the file;
# ours first ("after", then "before" with -B), the peers after them.
programs_for() {
    local format=$1 netpbm= dir
    for dir in "$build" $before; do
        local name=after
        [ "$dir" = "$build" ] || name=before
        case $format in
        viewer) printf '%s\tTESSALY_DISPLAY=none TESSALY_KEYS=shot:/dev/null %s {}\n' $name "'$dir/tessaly'" ;;
        jpeg256) printf '%s\tTESSALY_ADAPTER=svga-256 TESSALY_DISPLAY=none TESSALY_KEYS=esc %s {}\n' \
            $name "'$dir/tessaly'" ;;
        first_frame) printf '%s\tTESSALY_DISPLAY=none TESSALY_KEYS=esc %s {}\n' $name "'$dir/tessaly'" ;;
        *) printf '%s\t%s {}\n' $name "'$dir/tessaly-topnm'" ;;
        esac
    done
    case $format in
    jpeg256) have djpeg && printf 'djpeg\tdjpeg -colors 256 -dither fs {}\n'; return ;;
    first_frame) have djpeg && printf 'djpeg\tdjpeg -pnm {}\n'; return ;;
    viewer) printf 'convert\t%s {} ppm:-\n' "$IM"; return ;;
    gif) netpbm=giftopnm ;;
    bmp*) netpbm=bmptopnm ;;
    pcx*) netpbm=pcxtoppm ;;
    tga24) netpbm=tgatoppm ;;
    utah_rle) netpbm=rletopnm ;;
    sgi_rle) netpbm=sgitopnm ;;
    ppm_* | pgm_* | pbm_*) netpbm=pnmtopnm ;;
    jpeg*) have djpeg && printf 'djpeg\tdjpeg -pnm {}\n' ;;
    esac
    if [ -n "$netpbm" ] && have "$netpbm"; then printf '%s\t%s {}\n' "$netpbm" "$netpbm"; fi
    have "$IM" && printf 'convert\t%s {} ppm:-\n' "$IM"
    # Pillow reads no Utah RLE.
    if [ -n "$python" ] && [ "$format" != utah_rle ]; then
        printf 'pillow\t%s -c %q {}\n' "$python" "$pillow_load"
    fi
}

ratio() {
    awk -v peer="$1" -v ours="$2" 'BEGIN {
        if (peer == "-" || ours == "-" || ours <= 0) print "-"; else printf "%.2f", peer / ours }'
}

# measure FORMAT: runs every program on the tiny, small and large files of
# the format and prints the rows.
measure() {
    local format=$1 suffix names=() commands=() sizes=() i k r s n
    suffix=$(suffix_of "$format")
    if [ -z "$suffix" ]; then
        echo "compare-peers: unknown format $format" >&2
        return 1
    fi
    [ -s "$pictures/tiny.$suffix" ] || return 0
    for s in small large; do
        [ "$format" = first_frame ] && [ $s = small ] && continue
        [ -s "$pictures/$s.$suffix" ] && sizes+=("$s")
    done
    while IFS=$'\t' read -r name command; do
        names+=("$name")
        commands+=("$command")
    done < <(programs_for "$format")
    n=${#names[@]}
    declare -A times=()
    for ((r = 0; r < rounds; ++r)); do
        for ((k = 0; k < n; ++k)); do
            i=$(((k + r) % n))
            for s in tiny "${sizes[@]}"; do
                [ "${times[$i,$s]:-}" = fail ] && continue
                local t
                t=$(run_us "${commands[i]}" "$pictures/$s.$suffix")
                if [ "$t" = fail ]; then times[$i,$s]=fail; else times[$i,$s]="${times[$i,$s]:-} $t"; fi
            done
        done
    done
    # Medians, and the figures with the 8 x 8 time taken off.
    declare -A med=() net=()
    local tinyline="# $format 8x8:"
    for ((i = 0; i < n; ++i)); do
        for s in tiny "${sizes[@]}"; do
            if [ "${times[$i,$s]:-fail}" = fail ]; then med[$i,$s]=-; else med[$i,$s]=$(echo "${times[$i,$s]}" | median); fi
        done
        tinyline="$tinyline ${names[i]} ${med[$i,tiny]}"
        for s in "${sizes[@]}"; do
            net[$i,$s]=$(awk -v a="${med[$i,$s]}" -v b="${med[$i,tiny]}" 'BEGIN {
                if (a == "-" || b == "-") print "-"; else printf "%.1f", a - b }')
        done
    done
    echo "$tinyline ms"
    for s in "${sizes[@]}"; do
        local best=- bestname=- after=- beforems=-
        for ((i = 0; i < n; ++i)); do
            case ${names[i]} in
            after) after=${net[$i,$s]} ;;
            before) beforems=${net[$i,$s]} ;;
            *)
                [ "${net[$i,$s]}" = - ] && continue
                if [ "$best" = - ] || awk -v a="${net[$i,$s]}" -v b="$best" 'BEGIN { exit !(a < b) }'; then
                    best=${net[$i,$s]}
                    bestname=${names[i]}
                fi
                ;;
            esac
        done
        if [ -n "$before" ]; then
            printf '%-18s %9s %9s  %-10s %9s %7s %7s\n' "$format $s" "$beforems" "$after" "$bestname" \
                "$best" "$(ratio "$best" "$beforems")" "$(ratio "$best" "$after")"
        else
            printf '%-18s %9s  %-10s %9s %7s\n' "$format $s" "$after" "$bestname" "$best" \
                "$(ratio "$best" "$after")"
        fi
    done
}

formats=("$@")
if [ ${#formats[@]} -eq 0 ]; then
    formats=(gif bmp8 bmp_rle8 bmp24 bmp1 pcx8 pcx_planes tga24 utah_rle sgi_rle ppm_raw ppm_plain
        pgm_raw pgm_plain pbm_raw pbm_plain jpeg jpeg_prog jpeg_grey viewer jpeg256 first_frame)
fi

echo "# $(date -u +%FT%TZ) $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds"
echo "# medians in ms less each program's 8 x 8 median; ratio = fastest peer / ours (above 1: ours faster)"
echo "# after: $build${before:+; before: $before}${python:+; Pillow in $python}"
if [ -n "$before" ]; then
    printf '%-18s %9s %9s  %-10s %9s %7s %7s\n' "# format size" before after "peer" peer_ms \
        r_before r_after
else
    printf '%-18s %9s  %-10s %9s %7s\n' "# format size" ours "peer" peer_ms ratio
fi
for format in "${formats[@]}"; do
    measure "$format" || exit 2
done
echo "# load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
