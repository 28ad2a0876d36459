#!/usr/bin/env bash
# bench-cli.sh [MORL] - times the morl command beside gzip, libdeflate-gzip
# and igzip (those installed), all as processes on the same file, file to
# file through standard output (best of 3 runs), and prints sizes, MB/s of
# input and the ratios that matter; then the peak memory of morl on a
# 1 GiB file (GNU time). The input is the benchmark corpus, joined, when
# MORL_CORPUS names its folder, otherwise generated text and binary data.
# MORL_BENCH_BIG_MIB sets the size of the memory run's file (0: skip it).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
morl=${1:-$here/build/release/bin/morl}
big_mib=${MORL_BENCH_BIG_MIB:-1024}
[ -x "$morl" ] || { echo "bench-cli: build first ($morl not found)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench-cli: GNU time is needed (package time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

input=$work/input
if [ -n "${MORL_CORPUS:-}" ] && [ -d "$MORL_CORPUS" ]; then
    find "$MORL_CORPUS" -type f | LC_ALL=C sort | xargs cat > "$input"
    echo "input: the corpus in $MORL_CORPUS, joined"
else
    { seq 1 4000000; head -c 40000000 /dev/urandom | od -An -tx2; } | head -c 100000000 > "$input" || true
    echo "input: generated (numbers and hex dumps); set MORL_CORPUS for the corpus"
fi
size=$(stat -c %s "$input")
echo "$((size / 1000000)) MB, $cores cores"

# best_of COMMAND...: the least elapsed seconds of 3 runs, from GNU time.
best_of() {
    local best=
    for _ in 1 2 3; do
        /usr/bin/time -f %e -o "$work/time" "$@" > "$work/out" < "$input_now"
        local t
        t=$(cat "$work/time")
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    echo "$best"
}
mbps() { awk -v n="$size" -v t="$1" 'BEGIN { printf "%.1f", (t > 0 ? n / t / 1e6 : 0) }'; }

declare -A ctime dtime csize big_secs
row() { printf '%-34s %12s %10s %10s\n' "$@"; }
row "compress" "bytes" "seconds" "MB/s"
compressors=("morl -6 -T 1" "morl -6 -T $cores" "morl -1 -T 1" "morl -9 -T 1" "gzip -6" "gzip -1")
command -v libdeflate-gzip > /dev/null && compressors+=("libdeflate-gzip -6" "libdeflate-gzip -1")
command -v igzip > /dev/null && compressors+=("igzip -1" "igzip -3")
for c in "${compressors[@]}"; do
    read -r tool args <<< "$c"
    [ "$tool" = morl ] && tool=$morl
    input_now=$input
    # shellcheck disable=SC2086
    t=$(best_of "$tool" -c $args)
    ctime[$c]=$t
    csize[$c]=$(stat -c %s "$work/out")
    [ "$c" = "gzip -6" ] && cp "$work/out" "$work/gzip6.gz"
    row "$c" "${csize[$c]}" "$t" "$(mbps "$t")"
done

echo
row "decompress (gzip -6's file)" "" "seconds" "MB/s"
decompressors=("morl -d" "gzip -d")
command -v libdeflate-gunzip > /dev/null && decompressors+=("libdeflate-gunzip -d")
command -v igzip > /dev/null && decompressors+=("igzip -d")
for d in "${decompressors[@]}"; do
    read -r tool args <<< "$d"
    [ "$tool" = morl ] && tool=$morl
    input_now=$work/gzip6.gz
    # shellcheck disable=SC2086
    t=$(best_of "$tool" -c $args)
    cmp -s "$work/out" "$input" || { echo "bench-cli: $d gave different data" >&2; exit 1; }
    dtime[$d]=$t
    row "$d" "" "$t" "$(mbps "$t")"
done

echo
ratio() { awk -v a="$2" -v b="$3" 'BEGIN { printf "%-50s %6.2fx\n", "'"$1"'", (a > 0 ? b / a : 0) }'; }
echo "speed ratios (above 1: morl faster)"
[ -n "${ctime[libdeflate-gzip -6]:-}" ] && ratio "morl -6 -T 1 vs libdeflate-gzip -6" "${ctime[morl -6 -T 1]}" "${ctime[libdeflate-gzip -6]}"
[ -n "${ctime[libdeflate-gzip -6]:-}" ] && ratio "morl -6 -T $cores vs libdeflate-gzip -6" "${ctime[morl -6 -T $cores]}" "${ctime[libdeflate-gzip -6]}"
ratio "morl -6 -T $cores vs morl -6 -T 1" "${ctime[morl -6 -T $cores]}" "${ctime[morl -6 -T 1]}"
ratio "morl -6 -T 1 vs gzip -6" "${ctime[morl -6 -T 1]}" "${ctime[gzip -6]}"
[ -n "${dtime[libdeflate-gunzip -d]:-}" ] && ratio "morl -d vs libdeflate-gunzip -d" "${dtime[morl -d]}" "${dtime[libdeflate-gunzip -d]}"
ratio "morl -d vs gzip -d" "${dtime[morl -d]}" "${dtime[gzip -d]}"
echo "size: morl -6 $(awk -v a="${csize[morl -6 -T 1]}" -v b="${csize[gzip -6]}" 'BEGIN { printf "%.3f", a / b }')x gzip -6's"

if [ "$big_mib" -gt 0 ]; then
    echo
    big=$work/big
    while [ "$(stat -c %s "$big" 2> /dev/null || echo 0)" -lt $((big_mib << 20)) ]; do cat "$input" >> "$big"; done
    truncate -s $((big_mib << 20)) "$big"
    for args in "-6 -T $cores" "-6 -T 1"; do
        # shellcheck disable=SC2086
        /usr/bin/time -f '%M %e' -o "$work/time" "$morl" -c $args < "$big" > "$work/big.gz"
        read -r kib secs < "$work/time"
        big_secs[$args]=$secs
        echo "peak memory, morl $args on $big_mib MiB: $((kib / 1024)) MiB ($secs s)"
    done
    # The corpus run above is too short to time all cores to a few percent;
    # the big file's two runs give the scaling.
    awk -v one="${big_secs[-6 -T 1]}" -v all="${big_secs[-6 -T $cores]}" -v n="$cores" 'BEGIN {
        if (all > 0) printf "scaling on %s MiB: -T %d is %.2fx -T 1 (%.2f a core)\n", "'"$big_mib"'", n, one / all, one / all / n }'
    # What sharing the caches, memory and host costs any program here: as
    # many single-worker runs at once as there are cores, each on the whole
    # file, against the one run alone. All-core scaling is bounded by it.
    for i in $(seq 1 "$cores"); do
        /usr/bin/time -f %e -o "$work/alone.$i" "$morl" -c -6 -T 1 < "$big" > /dev/null &
    done
    wait
    awk -v one="${big_secs[-6 -T 1]}" -v all="${big_secs[-6 -T $cores]}" -v n="$cores" '
        { sum += $1 } END {
        mean = sum / NR
        printf "machine ceiling: %d single-worker runs at once took %.2f s each (%.2f a core); -T %d reaches %.2f of it\n",
            n, mean, one / mean, n, (one / all / n) / (one / mean) }' "$work"/alone.*
    /usr/bin/time -f '%M %e' -o "$work/time" "$morl" -dc < "$work/big.gz" > /dev/null
    read -r kib secs < "$work/time"
    echo "peak memory, morl -d on the same: $((kib / 1024)) MiB ($secs s)"
fi
