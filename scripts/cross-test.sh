#!/usr/bin/env bash
# cross-test.sh - cross-builds morl for a 32-bit target (i686) and a
# big-endian one (s390x) with Debian's cross compilers and runs the tests
# under qemu-user. GoogleTest is built for each target from the sources that
# Debian's googletest package ships.
# Usage: scripts/cross-test.sh [--reduced] [--werror] [TARGET...]   (targets: i686 s390x)
#   --reduced  leaves out the whole-corpus sweeps (MORL_CORPUS unset) and the
#              heavy tests (over 4 GiB each, minutes under qemu), for CI
#   --werror   makes warnings errors; by default the cross builds list their
#              warnings (those of a 32-bit or big-endian target) and go on to
#              run the tests
#   --exclude REGEX  leaves out the tests whose names match (ctest -E)
# On i686 the concurrency suite is left out: under qemu-i386 a thread waiting
# on std::latch never wakes (a ten-line program with nothing of morl in it
# hangs the same way), while the suite passes natively and under qemu-s390x.
# Build folders: build/cross-TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

reduced=0
werror=OFF
exclude=()
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --reduced) reduced=1 ;;
        --werror) werror=ON ;;
        --exclude) shift; exclude+=("${1:?--exclude needs a pattern}") ;;
        i686|s390x) targets+=("$1") ;;
        *) echo "usage: scripts/cross-test.sh [--reduced] [--werror] [--exclude REGEX] [i686|s390x...]" >&2; exit 2 ;;
    esac
    shift
done
[ ${#targets[@]} -gt 0 ] || targets=(i686 s390x)
heavy=ON
[ $reduced -eq 0 ] || { unset MORL_CORPUS; heavy=OFF; }

packages=(googletest qemu-user)
for t in "${targets[@]}"; do packages+=("g++-$t-linux-gnu"); done
scripts/install-deps.sh "${packages[@]}"

jobs=$(nproc)
failed=()
for t in "${targets[@]}"; do
    toolchain=$src/cmake/toolchains/$t-linux-gnu.cmake
    build=$src/build/cross-$t
    gtest=$build/googletest
    echo "== $t: GoogleTest for the target"
    if [ ! -f "$gtest/prefix/.built" ]; then
        cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest/prefix" >/dev/null
        cmake --build "$gtest/build"
        cmake --install "$gtest/build" >/dev/null
        touch "$gtest/prefix/.built"
    fi
    echo "== $t: configure and build"
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DMORL_WERROR=$werror -DMORL_BUILD_BENCH=OFF -DMORL_HEAVY_TESTS=$heavy \
        -DCMAKE_FIND_ROOT_PATH="$gtest/prefix" >/dev/null
    cmake --build "$build" 2>&1 | tee "$build/build.log"
    warnings=$(grep -c ': warning:' "$build/build.log" || true)
    [ "$warnings" -eq 0 ] || echo "== $t: $warnings compiler warnings (above; a rebuild shows only those of changed files)"
    echo "== $t: test under qemu"
    left_out=("${exclude[@]}")
    [ "$t" != i686 ] || left_out+=('^Concurrency\.')
    pattern=$(IFS='|'; echo "${left_out[*]}")
    [ -z "$pattern" ] || echo "== $t: leaving out tests matching $pattern"
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 ${pattern:+-E "$pattern"} ||
        failed+=("$t")
done
# Every target runs, whatever the one before gave.
[ ${#failed[@]} -eq 0 ] || { echo "cross-test: tests failed on ${failed[*]}" >&2; exit 1; }
echo "cross-test: ${targets[*]} passed"
