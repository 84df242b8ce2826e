#!/bin/sh
# Builds the fuzz harnesses with clang into build/fuzz and runs each for N
# seconds (default 120):  fuzz/run.sh [N] [target ...]
# Targets: csv literal pyjson pyformat frame_file frame_json load_obj arff
# (default: all; the last two build the whole engine).
# Working corpora grow under build/fuzz/corpus/<target> (seeded from
# fuzz/corpus/<target>); crashes land in build/fuzz/artifacts/<target>/.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build="$root/build/fuzz"
secs=${1:-120}
[ $# -gt 0 ] && shift
targets=${*:-"csv literal pyjson pyformat frame_file frame_json load_obj arff"}
jobs=${FUZZ_JOBS:-1}

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
for t in $targets; do
    cmake --build "$build" -j 4 --target "fuzz_$t"
done

status=0
for t in $targets; do
    corpus="$build/corpus/$t"
    artifacts="$build/artifacts/$t"
    mkdir -p "$corpus" "$artifacts"
    seeds=""
    [ -d "$here/corpus/$t" ] && seeds="$here/corpus/$t"
    echo "== fuzz_$t for ${secs}s"
    # -jobs/-workers run that many fuzzing processes on the shared corpus,
    # each logging to fuzz-<n>.log in the artifacts folder.
    parallel=""
    [ "$jobs" -gt 1 ] && parallel="-jobs=$jobs -workers=$jobs"
    extra=""
    # A stored value may hold itself (a dict under its own key), and Values
    # share containers by reference count, so a loaded cycle is never freed:
    # as in memory, by design, not a fault of the loader.
    leaks=1
    [ "$t" = load_obj ] && extra="-detect_leaks=0" && leaks=0
    (cd "$artifacts" && ASAN_OPTIONS="detect_leaks=$leaks${ASAN_OPTIONS:+:$ASAN_OPTIONS}" "$build/fuzz_$t" "$corpus" $seeds \
        -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        $parallel $extra -artifact_prefix="$artifacts/" -print_final_stats=1) || status=1
done
exit $status
