#!/usr/bin/env bash
# fuzz.sh - builds the libFuzzer targets (preset `fuzz`) and runs them all at
# once for SECONDS each, sharing the machine's cores among them.
# Usage: scripts/fuzz.sh SECONDS [target...]   (targets: inflate uncompress
# buffer gzread round_trip; default all). Each target starts from its committed
# seeds (fuzz/seeds/<target>) plus what earlier runs found (build/fuzz-corpus/
# <target>); findings land in build/fuzz-findings/<target>/. Exits non-zero
# when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh SECONDS [target...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(inflate uncompress buffer gzread round_trip)

scripts/install-deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

cores=$(nproc)
per_target=$(( cores / ${#targets[@]} ))
[ "$per_target" -ge 1 ] || per_target=1
logs=build/fuzz-logs
mkdir -p "$logs"
pids=()
for t in "${targets[@]}"; do
    corpus=build/fuzz-corpus/$t findings=build/fuzz-findings/$t
    mkdir -p "$corpus" "$findings"
    options=(-max_total_time="$seconds" -max_len=65536 -timeout=25 -rss_limit_mb=2048
             -dict=fuzz/format_tokens.dict -artifact_prefix="$findings/" -print_final_stats=1)
    # Several workers share one corpus when there are cores to spare.
    [ "$per_target" -gt 1 ] && options+=(-fork="$per_target")
    echo "== fuzz $t: $seconds s on $per_target core(s)"
    ASAN_OPTIONS=detect_leaks=1 build/fuzz/bin/morl_fuzz_"$t" "${options[@]}" \
        "$corpus" "fuzz/seeds/$t" > "$logs/$t.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if ! wait "${pids[$i]}"; then
        status=1
        echo "== fuzz $t: FINDING (see $logs/$t.log and build/fuzz-findings/$t/)" >&2
        tail -n 40 "$logs/$t.log" >&2
    fi
    # The last status line carries the execution count.
    runs=$(grep -aoE '^#[0-9]+' "$logs/$t.log" | tail -n1 | tr -d '#' || true)
    echo "== fuzz $t: ${runs:-?} executions"
done
exit $status
