#!/bin/sh
# Builds the fuzz targets (clang, address and undefined-behaviour
# sanitizers) and runs each for about a minute on its seeds, two at a time.
# Fails when any target reports a finding: a crash, a sanitizer report, a
# leak, a timeout or running out of memory. Findings are kept in
# build-fuzz/findings/.
set -eu
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTESSALY_FUZZ=ON -DTESSALY_TESTS=OFF \
    -DTESSALY_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"

targets=$(for f in fuzz/*_fuzz.cpp; do basename "$f" _fuzz.cpp; done)
for t in $targets; do
    [ -d "fuzz/corpus-$t" ] || { ./fuzz/make-seeds.sh && break; }
done

mkdir -p build-fuzz/findings build-fuzz/logs
run() {
    t=$1
    out="build-fuzz/runs/$t"
    rm -rf "$out"
    mkdir -p "$out" "fuzz/corpus-$t"
    dict=""
    [ -f "fuzz/$t.dict" ] && dict="-dict=fuzz/$t.dict"
    # New inputs go to a scratch folder; the seeds stay as made.
    # shellcheck disable=SC2086
    if "build-fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        $dict -artifact_prefix="build-fuzz/findings/$t-" "$out" "fuzz/corpus-$t" \
        >"build-fuzz/logs/$t.txt" 2>&1; then
        echo "$t: $(grep -o 'DONE.*' "build-fuzz/logs/$t.txt" | tail -1)"
    else
        echo "$t: FINDING, see build-fuzz/logs/$t.txt"
        tail -40 "build-fuzz/logs/$t.txt"
        return 1
    fi
}

failed=0
set -- $targets
while [ $# -gt 0 ]; do
    first=$1
    shift
    run "$first" &
    a=$!
    b=""
    if [ $# -gt 0 ]; then
        run "$1" &
        b=$!
        shift
    fi
    wait "$a" || failed=1
    if [ -n "$b" ]; then wait "$b" || failed=1; fi
done
if [ "$failed" -ne 0 ]; then
    echo "fuzz-short: findings in build-fuzz/findings/"
    exit 1
fi
echo "fuzz-short: every target ran ${seconds} s without a finding"
