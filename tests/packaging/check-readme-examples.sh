#!/usr/bin/env bash
# check-readme-examples.sh - every example under docs/examples/ appears in
# the README verbatim as a C code block, so that the README shows the code
# that the install check compiles and runs.
# Usage: check-readme-examples.sh SOURCE_DIR
set -euo pipefail
src=$1
blocks=$(mktemp -d)
trap 'rm -rf "$blocks"' EXIT
awk -v dir="$blocks" '/^```c$/ { n++; inside = 1; next } /^```$/ { inside = 0; next }
                      inside { print > (dir "/" n ".c") }' "$src/README.md"
bad=0
for example in "$src"/docs/examples/*.c; do
    found=0
    for block in "$blocks"/*.c; do
        [ -f "$block" ] && cmp -s "$example" "$block" && found=1
    done
    if [ $found -eq 0 ]; then
        echo "README.md does not show docs/examples/$(basename "$example") as it is" >&2
        bad=1
    fi
done
[ $bad -eq 0 ] && echo "README shows every example as it is"
exit $bad
