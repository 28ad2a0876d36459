#!/usr/bin/env bash
# check-exports.sh - the shared library exports exactly the operations that
# the public header declares (each MORL_API declaration), every one at the
# version node MORL_1, and its SONAME is libmorl.so.1.
# Usage: check-exports.sh NM READELF LIBRARY HEADER
set -euo pipefail
export LC_ALL=C
nm=$1 readelf=$2 library=$3 header=$4

# The name right before the first parenthesis of each MORL_API line.
declared=$(sed -n 's/^MORL_API[^(]*[^A-Za-z0-9_(]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$header" | sort)
[ -n "$declared" ] || { echo "no MORL_API declarations found in $header" >&2; exit 1; }

# Defined dynamic symbols, as name@@VERSION, leaving out the version node
# itself (an absolute symbol, listed as MORL_1 or MORL_1@@MORL_1).
symbols=$("$nm" -D --defined-only "$library" |
          awk '!($2 == "A" && ($3 == "MORL_1" || $3 == "MORL_1@@MORL_1")) {print $3}')
bad=0
unversioned=$(printf '%s\n' "$symbols" | grep -v '@@MORL_1$' || true)
if [ -n "$unversioned" ]; then
    echo "exported without the version node MORL_1:" >&2
    printf '  %s\n' $unversioned >&2
    bad=1
fi
exported=$(printf '%s\n' "$symbols" | sed -n 's/@@MORL_1$//p' | sort)

missing=$(comm -23 <(printf '%s\n' "$declared") <(printf '%s\n' "$exported"))
extra=$(comm -13 <(printf '%s\n' "$declared") <(printf '%s\n' "$exported"))
if [ -n "$missing" ]; then
    echo "declared in the header but not exported:" >&2
    printf '  %s\n' $missing >&2
    bad=1
fi
if [ -n "$extra" ]; then
    echo "exported but not declared in the header:" >&2
    printf '  %s\n' $extra >&2
    bad=1
fi

soname=$("$readelf" -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" != "libmorl.so.1" ]; then
    echo "SONAME is '$soname', not libmorl.so.1" >&2
    bad=1
fi

[ $bad -eq 0 ] || exit 1
echo "exports: $(printf '%s\n' "$exported" | wc -l) operations at MORL_1, SONAME $soname"
