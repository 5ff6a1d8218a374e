#!/bin/sh
# compare-converters.sh OLD NEW [FILE...]
#
# Runs two builds of tessaly-topnm on the same pictures (by default every
# file of ../shared/corpus and samples/) and compares what each writes to
# standard output and its exit status. Prints one line per file that
# differs, then the counts; exits 1 when any file differs.
set -u
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
    sed -n '2,7p' "$0" >&2
    exit 2
fi
old=$1
new=$2
shift 2
list=$(mktemp)
trap 'rm -f "$list" "$list.old" "$list.new"' EXIT
if [ $# -gt 0 ]; then
    for f in "$@"; do printf '%s\n' "$f"; done >"$list"
else
    { find ../shared/corpus -type f ! -name '*.md'; find samples -type f; } | sort >"$list"
fi
same=0
different=0
while IFS= read -r file; do
    timeout 60 "$old" "$file" >"$list.old" 2>/dev/null </dev/null
    old_status=$?
    timeout 60 "$new" "$file" >"$list.new" 2>/dev/null </dev/null
    new_status=$?
    if [ "$old_status" = "$new_status" ] && cmp -s "$list.old" "$list.new"; then
        same=$((same + 1))
    else
        different=$((different + 1))
        echo "differs: $file (status $old_status, $new_status)"
    fi
done <"$list"
echo "same: $same  different: $different"
[ "$different" -eq 0 ]
