#!/bin/sh
# scripts/fuzz-short.sh [SECONDS [TARGET...]]
# Builds the fuzz targets (clang, address and undefined-behaviour
# sanitizers) and runs each for SECONDS (60 by default, or FUZZ_SECONDS) on
# its seeds, two at a time at a lower priority; with target names, only
# those. Prints, for each target, how many inputs it ran, its executions a
# second, and the coverage it reached (libFuzzer's edges and features).
# Fails when any target reports a finding: a crash, a sanitizer report, a
# leak, a timeout or running out of memory. Findings are kept in
# build-fuzz/findings/, the whole output of each run in build-fuzz/logs/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-60}}
[ $# -gt 0 ] && shift
case "$seconds" in
'' | *[!0-9]*)
    echo "usage: scripts/fuzz-short.sh [SECONDS [TARGET...]]" >&2
    exit 2
    ;;
esac

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTESSALY_FUZZ=ON -DTESSALY_TESTS=OFF \
    -DTESSALY_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"

if [ $# -gt 0 ]; then
    targets=$*
else
    targets=$(for f in fuzz/*_fuzz.cpp; do basename "$f" _fuzz.cpp; done)
fi
for t in $targets; do
    [ -x "build-fuzz/${t}_fuzz" ] || {
        echo "fuzz-short: no target $t" >&2
        exit 2
    }
    [ -d "fuzz/corpus-$t" ] || { ./fuzz/make-seeds.sh && break; }
done

mkdir -p build-fuzz/findings build-fuzz/logs
# Executions per second of processor time: runs over the children's user
# and system time of a "times" output (its second line, "0m12.34s 0m1.50s").
per_processor_second() {
    sed -n 2p "$2" | tr 'ms' '  ' |
        awk -v runs="$1" '{ t = $1 * 60 + $2 + $3 * 60 + $4; if (t > 0) printf "%d", runs / t }'
}
# One line of figures from a run's log: libFuzzer's final statistics, its
# last coverage line and the executions per second of processor time the
# target had (on a shared machine the wall-clock rate says more about the
# other work than about the target).
figures() {
    log=$1
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
    per=""
    [ -n "$runs" ] && [ -f "$log.times" ] && per=$(per_processor_second "$runs" "$log.times")
    [ -n "$per" ] && per=" ($per per processor second)"
    echo "${runs:-?} runs, ${rate:-?} exec/s${per}, ${cov:-no coverage line}"
}
run() {
    t=$1
    out="build-fuzz/runs/$t"
    log="build-fuzz/logs/$t.txt"
    rm -rf "$out"
    mkdir -p "$out" "fuzz/corpus-$t"
    dict=""
    [ -f "fuzz/$t.dict" ] && dict="-dict=fuzz/$t.dict"
    # New inputs go to a scratch folder; the seeds stay as made. Inputs
    # are chosen less often the longer they take (a large picture among the
    # seeds would otherwise take most of the time).
    # shellcheck disable=SC2086
    if (
        nice -n 10 "build-fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 \
            -print_final_stats=1 -entropic_scale_per_exec_time=1 $dict -artifact_prefix="build-fuzz/findings/$t-" \
            "$out" "fuzz/corpus-$t" >"$log" 2>&1
        result=$?
        times >"$log.times"
        exit $result
    ); then
        echo "$t: ${seconds} s, $(figures "$log")"
    else
        echo "$t: FINDING after $(figures "$log"), see $log"
        tail -40 "$log"
        return 1
    fi
}

echo "fuzz-short: load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
failed=0
# shellcheck disable=SC2086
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
