#!/usr/bin/env bash
# beyond_4gib.sh MORL - one member of 4.5 GiB: morl -l shows its true size,
# where the member's length field holds it modulo 4 GiB; -t passes, and -dc
# gives every byte back. A heavy test: seconds optimised, built only with
# MORL_HEAVY_TESTS.
source "$(dirname "$0")/common.sh"
cd "$scratch"
size=$((4608 << 20))
head -c $size /dev/zero | "$MORL" -1 > zeros.gz
check "compressed" test -s zeros.gz
check "morl -l: the true size" test "$("$MORL" -l zeros.gz | awk 'NR == 2 { print $2 }')" = $size
check "morl -t passes" "$MORL" -t zeros.gz
check "morl -dc gives every byte" test "$("$MORL" -dc zeros.gz | wc -c)" = $size
finish
