#!/usr/bin/env bash
# run-selftest.sh - builds the release preset and runs morl_selftest in a
# scratch directory (its scratch file lands there, not in the source tree).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
program="$PWD/build/release/bin/morl_selftest"
if [ ! -x "$program" ]; then
    echo "run-selftest: morl_selftest was not built (see: cmake --preset release)" >&2
    exit 1
fi
scratch=$(mktemp -d)
echo "== running morl_selftest in $scratch"
cd "$scratch"
"$program" "$@"
