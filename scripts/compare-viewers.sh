#!/bin/sh
# compare-viewers.sh OLD NEW [FILE...]
#
# Runs two builds of the viewer on the same pictures (by default every file
# of ../shared/corpus and samples/) under the none display, on the default
# card and on one without true colour, with a key script that pans, jumps
# to the corners and changes the resolution, taking a snapshot after each
# step. Compares the snapshots, standard output and exit status. Prints one
# line per run that differs, then the counts; exits 1 when any differs.
set -u
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
    sed -n '2,9p' "$0" >&2
    exit 2
fi
old=$1
new=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -gt 0 ]; then
    for f in "$@"; do printf '%s\n' "$f"; done >"$work/list"
else
    { find ../shared/corpus -type f ! -name '*.md'; find samples -type f; } | sort >"$work/list"
fi

# run BINARY OUTDIR ADAPTER FILE: snapshots, standard output and status in OUTDIR.
run() {
    mkdir -p "$2"
    keys="shot:$2/a.ppm,right,down,shot:$2/b.ppm,end,shot:$2/c.ppm,+,shot:$2/d.ppm"
    keys="$keys,right,-,shot:$2/e.ppm,-,shot:$2/f.ppm,home,shot:$2/g.ppm,esc"
    TESSALY_DISPLAY=none TESSALY_ADAPTER=$3 TESSALY_KEYS=$keys \
        timeout 60 "$1" "$4" >"$2/stdout" 2>/dev/null </dev/null
    echo "$?" >"$2/status"
}

same=0
different=0
while IFS= read -r file; do
    for adapter in svga svga-256; do
        rm -rf "$work/old" "$work/new"
        run "$old" "$work/old" "$adapter" "$file"
        run "$new" "$work/new" "$adapter" "$file"
        if diff -r "$work/old" "$work/new" >/dev/null 2>&1; then
            same=$((same + 1))
        else
            different=$((different + 1))
            echo "differs: $file ($adapter)"
        fi
    done
done <"$work/list"
echo "same: $same  different: $different"
[ "$different" -eq 0 ]
