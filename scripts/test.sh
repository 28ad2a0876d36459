#!/usr/bin/env bash
# test.sh - builds and runs every test: the release build (warnings as
# errors), then the sanitizer build. Usage: scripts/test.sh [preset...]
# (default: release asan). MORL_CORPUS, when set, names the benchmark corpus
# folder that the corpus tests read.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release asan)
for preset in "${presets[@]}"; do
    echo "== $preset: configure and build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    echo "== $preset: test"
    ctest --preset "$preset"
done
