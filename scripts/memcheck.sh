#!/usr/bin/env bash
# memcheck.sh - runs a small set of the tests under valgrind's memcheck:
# uninitialised reads, bad accesses and leaks that the sanitizer build does
# not see (it has no check for uninitialised memory). The set is chosen to
# reach every path at little cost: the encoder at every level, strategy and
# format on small inputs with random small windows, flushes and retunes, and
# the cut of full blocks into pieces; the
# decoder's hand-built streams in every framing (wrapped, raw, gzip, auto),
# dictionaries, resynchronisation and damaged data; member header fields
# both ways; the file layer; every allocation failing in turn; and the
# self-test program through the shared module. Any report fails the run
# (scripts/memcheck.supp is empty: a report is mended, not suppressed).
# Usage: scripts/memcheck.sh [BUILD_DIR]   (default build/release, built)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh valgrind
root=$PWD
build=$(realpath "${1:-build/release}")
bin=$build/bin
[ -x "$bin/morl_unit_tests" ] || { echo "memcheck: no $bin/morl_unit_tests: build first" >&2; exit 1; }

# Generated data only: the benchmark corpus would take valgrind far too long.
unset MORL_CORPUS

# Exit status valgrind gives when it reported something, apart from a
# failing test's own status.
readonly reported=97
valgrind_options=(--tool=memcheck --quiet --error-exitcode=$reported --track-origins=yes
                  --leak-check=full --show-leak-kinds=definite,indirect
                  --errors-for-leak-kinds=definite,indirect --num-callers=30
                  --suppressions="$root/scripts/memcheck.supp")

# Each run: a name, then the program and its arguments.
unit=$bin/morl_unit_tests
runs=(
  "encoder|$unit --gtest_filter=DeflateRoundTrip.SmallInputsAtEverySettingWithRandomWindows:DeflateContract.*:DeflateShortMatches.FlushesSlidesAndRetunesKeepThemValid:BlockCut.*"
  "decoder|$unit --gtest_filter=Windows/StreamTable.*:InflateSync.*:InflateDictionary.*:InflateRecord.*:InflateCalls.*:Uncompress.*:InflateInterop.DamagedStreamsDecodeAlikeWithAnyWindows:MemberFields.*"
  "file-layer|$unit --gtest_filter=GzFile*-GzFileWrite.RandomMixesOfWritesSeeksAndFlushesReadBackAsWritten"
  "allocation-failures|$unit --gtest_filter=AllocationFaults.*"
  "file-layer-malloc-failures|$bin/morl_gzfile_malloc_fault_test"
  "selftest-program|$bin/morl_selftest"
)

# Each pattern of a filter must name at least one test: a suite renamed
# since would otherwise drop out of the run unnoticed.
for entry in "${runs[@]}"; do
    read -r -a command <<< "${entry#*|}"
    filter=
    for word in "${command[@]:1}"; do
        case $word in --gtest_filter=*) filter=${word#--gtest_filter=} ;; esac
    done
    [ -n "$filter" ] || continue
    IFS=: read -r -a patterns <<< "${filter%%-*}"
    for pattern in "${patterns[@]}"; do
        if ! "${command[0]}" --gtest_list_tests --gtest_filter="$pattern" | grep -q '^  '; then
            echo "memcheck: ${entry%%|*}: $pattern names no test" >&2
            exit 1
        fi
    done
done

# Logs stay beside the build for a look after the run.
work=$build/memcheck
rm -rf "$work"
mkdir -p "$work"

# Runs one entry in its own scratch folder (the program leaves a file
# there); its log and exit status land in $work.
run_one() {
    local name=${1%%|*} command
    read -r -a command <<< "${1#*|}"
    mkdir "$work/$name.scratch"
    local status=0
    (cd "$work/$name.scratch" && valgrind "${valgrind_options[@]}" "${command[@]}") \
        > "$work/$name.log" 2>&1 || status=$?
    # A filter that matches nothing would pass without checking anything.
    if grep -q '^\[==========\] Running 0 tests' "$work/$name.log"; then status=1; fi
    echo "$status" > "$work/$name.status"
}

start=$SECONDS
jobs=${MORL_MEMCHECK_JOBS:-2}
for entry in "${runs[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_one "$entry" &
done
wait

# One line per kind of report and the function it arose in, most frequent
# first: what a reader needs before the full log.
summarise() {
    awk '/^==[0-9]+== [A-Z0-9]/ && !/Uninitialised value was created|^==[0-9]+== Address / {
             kind = $0; sub(/^==[0-9]+== /, "", kind)
             if (getline > 0) {
                 at = $0; sub(/^==[0-9]+== +(at|by) 0x[0-9A-F]+: /, "", at); sub(/[ (].*/, "", at)
                 print kind " in " at
             } }' "$1" | sort | uniq -c | sort -rn | awk 'NR <= 20'
}

failed=0
for entry in "${runs[@]}"; do
    name=${entry%%|*}
    status=$(cat "$work/$name.status")
    case $status in
        0) echo "memcheck: $name clean" ;;
        $reported)
            echo "memcheck: $name: valgrind reported errors (log: $work/$name.log):"
            summarise "$work/$name.log"
            failed=1 ;;
        *)
            echo "memcheck: $name: failed with status $status, or no test ran (log: $work/$name.log):"
            tail -n 40 "$work/$name.log"
            failed=1 ;;
    esac
done
echo "memcheck: done in $((SECONDS - start)) s"
exit $failed
