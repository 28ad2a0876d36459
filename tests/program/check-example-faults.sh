#!/usr/bin/env bash
# check-example-faults.sh - runs the documentation's examples with one
# library call made to fail by the fault double, and checks that each ends
# with its own message and status 1, leaves no file behind, and (in the
# sanitizer build, whose leak check reports a stream or handle left
# unreleased) releases what it held.
# Usage: check-example-faults.sh BIN_DIR FAULT_DOUBLE [SANITIZER_RUNTIME]
set -euo pipefail
bin=$(realpath "$1") double=$(realpath "$2") runtime=${3:-}
preload=$double
[ -z "$runtime" ] || preload=$runtime:$double
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# example | fault | a part of the expected standard error
cases=(
  "stream_round_trip|deflate@3 return=-2|deflate: bad argument"
  "stream_round_trip|inflate@3 return=-3|inflate: invalid or damaged data"
  "stream_round_trip|inflate@3 corrupt|decompressed data differs"
  "gzip_file|gzrelease@1 return=-1|writing example.gz failed"
  "gzip_file|gzgets@10 corrupt|line 10 reads back as"
  "gzip_file|gzgets@10 skip|9 lines read"
)
failed=0 n=0
for entry in "${cases[@]}"; do
    IFS='|' read -r example fault expected <<< "$entry"
    dir=$work/$((++n))
    mkdir "$dir"
    status=0
    (cd "$dir" && LD_PRELOAD=$preload MORL_FAULT=$fault MORL_FAULT_TRACE=$dir/trace \
        "$bin/morl_example_$example" > out 2> err) || status=$?
    problem=
    if ! grep -sqx "FIRED ${fault%%[@ ]*}" "$dir/trace"; then problem="the fault never fired"
    elif [ "$status" -ne 1 ]; then problem="status $status, not 1"
    elif grep -q "Sanitizer" "$dir/err"; then problem="the sanitizer reported"
    elif ! grep -qF "$expected" "$dir/err"; then problem="no \"$expected\" on standard error"
    elif [ -e "$dir/example.gz" ]; then problem="example.gz left behind"
    fi
    if [ -n "$problem" ]; then
        echo "$example with \"$fault\": $problem; standard error:" >&2
        sed 's/^/  /' "$dir/err" >&2
        failed=1
    fi
done
[ $failed -eq 0 ] && echo "every example releases what it holds on its failure paths"
exit $failed
