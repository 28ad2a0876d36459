#!/usr/bin/env bash
# audit-deps.sh - lists every header the builds read and every shared library
# each built artifact needs, and fails if any comes from a Debian package
# outside the allowlist. This keeps outside codec libraries out of the build:
# the allowlist grows only by a deliberate edit here.
# Usage: scripts/audit-deps.sh BUILD_DIR...
set -euo pipefail
export LC_ALL=C

ALLOWED=(
    libc6 libc6-dev linux-libc-dev                       # the C library, kernel headers
    gcc-12 g++-12 cpp-12 libgcc-12-dev libstdc++-12-dev  # what the compilers ship
    libstdc++6 libgcc-s1
    libasan8 libubsan1 libtsan2 liblsan0                 # sanitizer runtimes
    libclang-common-14-dev libclang-rt-14-dev            # clang's headers and runtimes
    libgtest-dev googletest libbenchmark-dev             # test and benchmark frameworks
)

src=$(cd "$(dirname "$0")/.." && pwd)
files=$(mktemp)
trap 'rm -f "$files" "$files.owners"' EXIT

for dir in "$@"; do
    dir=$(cd "$dir" && pwd)
    # Headers, from the compiler's dependency records.
    ninja -C "$dir" -t deps | sed -n 's/^ *\(\/.*\)$/\1/p' >> "$files"
    # Shared libraries of every ELF artifact.
    while IFS= read -r elf; do
        ldd "$elf" 2>/dev/null | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) (.*/\1/p' >> "$files"
    done < <(find "$dir" -type f \( -perm -u+x -o -name '*.so*' \) -exec sh -c 'head -c4 "$1" | grep -q ELF && echo "$1"' _ {} \;)
done

sort -u "$files" -o "$files"
bad=0
checked=0
while IFS= read -r path; do
    case "$path" in "$src"/*) continue ;; esac
    checked=$((checked + 1))
    owner=""
    for candidate in "$path" "$(realpath -m "$path")" "${path#/usr}" "/usr$path"; do
        owner=$(dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    if [ -z "$owner" ]; then
        echo "audit-deps: $path belongs to no Debian package" >&2
        bad=1
        continue
    fi
    for pkg in ${owner//,/ }; do
        pkg=${pkg%%:*}
        allowed=0
        for a in "${ALLOWED[@]}"; do [ "$pkg" = "$a" ] && allowed=1; done
        if [ $allowed -eq 0 ]; then
            echo "audit-deps: $path comes from $pkg, which is not allowed" >&2
            bad=1
        fi
    done
done < "$files"
echo "audit-deps: $checked outside files checked"
[ $bad -eq 0 ] || { echo "audit-deps: FAILED" >&2; exit 1; }
echo "audit-deps: every header and library comes from an allowed package"
