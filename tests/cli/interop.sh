#!/usr/bin/env bash
# interop.sh MORL - files morl writes, at every level and worker count, are
# read by the other gzip tools (gzip, and libdeflate-gunzip and igzip when
# installed); files they write (several levels, a stored name, several
# members) are read by morl. Inputs cross the command's buffer boundaries.
source "$(dirname "$0")/common.sh"
need_gzip
cd "$scratch"

# Text, random bytes, a mix with long runs, and nothing.
seq 1 400000 > text
head -c 700000 /dev/urandom > random
{ head -c 300000 /dev/urandom; head -c 500000 /dev/zero; seq 1 50000; } > mixed
: > empty
inputs=(text random mixed empty)

readers=("gzip -dc")
writers=("gzip -c -1" "gzip -c -6" "gzip -c -9" "gzip -c -N")
if command -v libdeflate-gunzip > /dev/null; then
    readers+=("libdeflate-gunzip -c")
    writers+=("libdeflate-gzip -c -1" "libdeflate-gzip -c -12")
else
    skip "libdeflate-gunzip is not installed (package libdeflate-tools)"
fi
if command -v igzip > /dev/null; then
    readers+=("igzip -d -c")
    writers+=("igzip -c -0" "igzip -c -3")
else
    skip "igzip is not installed (package isal)"
fi

# morl writes, every level; each reader must give the input back.
for input in "${inputs[@]}"; do
    for level in 1 2 3 4 5 6 7 8 9; do
        "$MORL" -c -$level "$input" > out.gz
        for reader in "${readers[@]}"; do
            check "$reader reads morl -$level of $input" cmp -s <($reader out.gz) "$input"
        done
    done
done

# The output is the same whatever the worker count, from a file (which
# gets no more workers than it has chunks) and from a pipe (all of them):
# 4.5 MB, nine of the library's chunks.
cat text random mixed > several
"$MORL" -c -n -T 1 several > one.gz
check "gzip reads -T 1 of several MB" cmp -s <(gzip -dc one.gz) several
for workers in 2 3 8; do
    check "-T $workers writes what -T 1 writes" cmp -s one.gz <("$MORL" -c -n -T $workers several)
    check "-T $workers through a pipe writes what -T 1 writes" cmp -s one.gz <(cat several | "$MORL" -c -T $workers)
done

# The others write; morl reads, checks, and lists.
for input in "${inputs[@]}"; do
    for writer in "${writers[@]}"; do
        $writer "$input" > in.gz
        check "morl -dc reads $writer of $input" cmp -s <("$MORL" -dc in.gz) "$input"
        check "morl -t passes $writer of $input" "$MORL" -t in.gz
    done
done

# Several members from different writers, read as one file.
: > members.gz
for writer in "${writers[@]}"; do $writer text >> members.gz; done
check "morl reads ${#writers[@]} members" cmp -s <("$MORL" -dc members.gz) <(for w in "${writers[@]}"; do cat text; done)
size=$(( $(stat -c %s text) * ${#writers[@]} ))
check "morl -l lists their total size" test "$("$MORL" -l members.gz | awk 'NR == 2 { print $2 }')" = "$size"

# A stored name and time from gzip -N, restored by morl -N.
cp text stored && touch -d '2020-02-02 02:02:02' stored && gzip -N stored && mv stored.gz other.gz
"$MORL" -dN other.gz
check "morl -dN restores the stored name" test -f stored
check "morl -dN restores the stored time" test "$(stat -c %Y stored 2>/dev/null)" = "$(date -d '2020-02-02 02:02:02' +%s)"

# morl's stored name and time, read back by gzip -N.
mkdir back && cp text back/orig && touch -d '2019-01-01 00:00:00' back/orig
"$MORL" back/orig && mv back/orig.gz back/renamed.gz && (cd back && gzip -dN renamed.gz)
check "gzip -dN restores morl's stored name" test -f back/orig
check "gzip -dN restores morl's stored time" test "$(stat -c %Y back/orig 2>/dev/null)" = "$(date -d '2019-01-01' +%s)"

# Framing that crosses the command's read chunks: thousands of small
# members (read from a file and through a pipe, whose reads are smaller),
# and a header with an extra field, a 300 KB name and a comment.
printf 'hello\n' > small
names=()
for _ in $(seq 1 12000); do names+=(small); done
"$MORL" -c "${names[@]}" > many.gz
yes hello | head -n 12000 > many
check "12000 members read from a file" cmp -s <("$MORL" -dc many.gz) many
check "12000 members read through a pipe" cmp -s <(cat many.gz | "$MORL" -dc) many
check "gzip reads the 12000 members" cmp -s <(gzip -dc many.gz) many
gzip -c -n text > plain.gz
{
    printf '\037\213\010\034\0\0\0\0\0\003\005\0extra'
    head -c 300000 /dev/zero | tr '\0' n
    printf '\0a comment\0'
    tail -c +11 plain.gz
} > fields.gz
check "gzip reads the hand-made header" cmp -s <(gzip -dc fields.gz) text
check "morl reads the hand-made header" cmp -s <("$MORL" -dc fields.gz) text
check "morl reads it through a pipe" cmp -s <(cat fields.gz | "$MORL" -dc) text

finish
