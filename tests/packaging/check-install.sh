#!/usr/bin/env bash
# check-install.sh - installs a build into a temporary prefix given only at
# install time, checks what landed there, and builds and runs programs
# against it: a C one with pkg-config's flags, the documentation's examples
# the same way, then, after moving the prefix (which the pkg-config file, the
# CMake package and the program's run path must survive), the C one again, a
# C++ one through find_package and the installed morl_selftest, and last one
# with the sources as a subproject.
# Usage: check-install.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER GENERATOR
#                         LIBDIR INCLUDEDIR BINDIR HAS_SELFTEST
set -euo pipefail
build=$1 src=$2 cc=$3 cxx=$4 generator=$5 libdir=$6 includedir=$7 bindir=$8 has_selftest=$9
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

prefix=$work/prefix
echo "== install into $prefix"
cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "install failed"; }

# The library with its version links, the header, the package files.
[ -f "$prefix/$libdir/libmorl.so.1.2.3" ] || fail "no $libdir/libmorl.so.1.2.3"
[ "$(readlink "$prefix/$libdir/libmorl.so.1")" = libmorl.so.1.2.3 ] || fail "libmorl.so.1 is not a link to libmorl.so.1.2.3"
[ "$(readlink "$prefix/$libdir/libmorl.so")" = libmorl.so.1 ] || fail "libmorl.so is not a link to libmorl.so.1"
for f in "$includedir/morl.h" "$libdir/cmake/morl/morlConfig.cmake" \
         "$libdir/cmake/morl/morlConfigVersion.cmake" "$libdir/pkgconfig/morl.pc"; do
    [ -f "$prefix/$f" ] || fail "no $f"
done
pc=$prefix/$libdir/pkgconfig/morl.pc
grep -qxF "libdir=\${prefix}/$libdir" "$pc" || fail "morl.pc: libdir is not under \${prefix}"
grep -qxF "includedir=\${prefix}/$includedir" "$pc" || fail "morl.pc: includedir is not under \${prefix}"
grep -qx "License: MIT" "$pc" || fail "morl.pc names no licence"
if [ "$has_selftest" = 1 ]; then
    [ -x "$prefix/$bindir/morl_selftest" ] || fail "morl_selftest was built but not installed"
fi

# The library a program binds to must be the one in `dir`.
binds_to() {
    local found
    found=$(ldd "$1" | sed -n 's/^[[:space:]]*libmorl\.so\.1 => \(\/[^ ]*\) .*/\1/p')
    [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$2/libmorl.so.1")" ] ||
        { ldd "$1"; fail "$1 does not bind to $2/libmorl.so.1"; }
}

# Builds each C program named after the prefix AT with the flags pkg-config
# gives for AT's morl.pc, runs it, and checks that it bound to AT's library.
# Usage: build_with_pkg_config AT PROGRAM...
build_with_pkg_config() {
    local at=$1 program name flags pc_libdir
    shift
    export PKG_CONFIG_PATH=$at/$libdir/pkgconfig
    [ "$(realpath "$(pkg-config --variable=prefix morl)")" = "$(realpath "$at")" ] ||
        fail "pkg-config gives prefix $(pkg-config --variable=prefix morl), not $at"
    read -r -a flags <<< "$(pkg-config --cflags --libs morl)"
    pc_libdir=$(pkg-config --variable=libdir morl)
    for program in "$@"; do
        name=$(basename "$program" .c)
        "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "$program" "${flags[@]}" \
            -Wl,-rpath,"$pc_libdir" -o "$work/$name" || fail "$name did not build against $at"
        binds_to "$work/$name" "$at/$libdir"
        mkdir -p "$work/run-$name"
        (cd "$work/run-$name" && "$work/$name") || fail "$name failed"
    done
}

echo "== C programs with pkg-config --cflags --libs morl"
programs=("$src/tests/packaging/consumer.c")
if [ -d "$src/docs/examples" ]; then
    programs+=("$src"/docs/examples/*.c)
fi
build_with_pkg_config "$prefix" "${programs[@]}"

echo "== move the prefix; C program through pkg-config, C++ program through find_package"
moved=$work/moved
mv "$prefix" "$moved"
build_with_pkg_config "$moved" "$src/tests/packaging/consumer.c"
cmake -S "$src/tests/packaging/consumer" -B "$work/find" -G "$generator" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$moved" \
    > "$work/find.log" || { cat "$work/find.log"; fail "find_package consumer did not configure"; }
cmake --build "$work/find" > "$work/find-build.log" || { cat "$work/find-build.log"; fail "find_package consumer did not build"; }
binds_to "$work/find/consumer" "$moved/$libdir"
"$work/find/consumer"

if [ "$has_selftest" = 1 ]; then
    echo "== installed morl_selftest, from the moved prefix"
    binds_to "$moved/$bindir/morl_selftest" "$moved/$libdir"
    mkdir "$work/selftest"
    (cd "$work/selftest" && "$moved/$bindir/morl_selftest") || fail "installed morl_selftest failed"
fi

echo "== C++ program with morl as a subproject"
cmake -S "$src/tests/packaging/consumer" -B "$work/sub" -G "$generator" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DMORL_SOURCE_DIR="$src" \
    > "$work/sub.log" || { cat "$work/sub.log"; fail "subproject consumer did not configure"; }
cmake --build "$work/sub" > "$work/sub-build.log" || { cat "$work/sub-build.log"; fail "subproject consumer did not build"; }
"$work/sub/consumer"

echo "check-install: all passed"
