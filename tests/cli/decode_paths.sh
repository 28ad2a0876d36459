#!/usr/bin/env bash
# decode_paths.sh MORL - morl decodes a small file whole and streams the
# rest (a large file, a pipe). Each case here (sound, several members,
# trailing garbage or zeros, damage in the header, data and trailer, a file
# cut short, length fields that lie) runs as a small file, as a large one,
# and through a pipe: morl must agree with itself on every path, and with
# gzip -dc on the exit status and the data written (all of it where the
# file is sound; where it is not, gzip writes less of the data before the
# fault, a window at a time, and only morl's two paths are compared).
source "$(dirname "$0")/common.sh"
need_gzip
cd "$scratch"

# Sets byte OFFSET (negative: from the end) of FILE to the octal VALUE.
poke() {
    local file=$1 offset=$2 value=$3
    [ "$offset" -lt 0 ] && offset=$(($(stat -c %s "$file") + offset))
    printf "\\$value" | dd of="$file" bs=1 seek="$offset" conv=notrunc 2> /dev/null
}

# The variants of one compressed file BASE.gz, named BASE-CASE.gz.
variants() {
    local base=$1 size
    size=$(stat -c %s "$base.gz")
    cat "$base.gz" "$base.gz" > "$base-members.gz"
    { cat "$base.gz"; echo garbage; } > "$base-garbage.gz"
    { cat "$base.gz"; head -c 100 /dev/zero; } > "$base-zeros.gz"
    { cat "$base.gz"; printf '\037'; } > "$base-lone-magic.gz"
    { cat "$base.gz"; printf '\037\213\010'; } > "$base-cut-header.gz"
    head -c $((size - 100)) "$base.gz" > "$base-cut.gz"
    cp "$base.gz" "$base-crc.gz" && poke "$base-crc.gz" -8 0
    cp "$base.gz" "$base-length.gz" && poke "$base-length.gz" -3 1
    cp "$base.gz" "$base-flags.gz" && poke "$base-flags.gz" 3 340
    cp "$base.gz" "$base-data.gz" && poke "$base-data.gz" $((size / 2)) 377
}

# Small (decoded whole) and large (streamed: 5 MiB compressed); four
# small members fill the whole decoder's buffer more than once.
seq 1 20000 > small
head -c $((5 << 20)) /dev/urandom > large
gzip -c small > small.gz
gzip -c large > large.gz
variants small
variants large
cat small.gz small.gz small.gz small.gz > small-four.gz
# 40 MiB of zeros in 40 KB: more than the whole decoder's buffer holds,
# alone, with a length field that says it is small, and before a small member.
head -c $((40 << 20)) /dev/zero | gzip -c > zeros.gz
cp zeros.gz zeros-lying.gz && poke zeros-lying.gz -2 0
cat zeros.gz small.gz > zeros-then-small.gz
printf 'not gzip\n' > plain.gz
: > empty.gz

# Exit status and data of one way of reading; the messages with the program
# names set aside.
read_as() {
    local tag=$1
    shift
    "$@" > "$tag.out" 2> "$tag.err"
    echo $? > "$tag.status"
    sed -i 's/^\(gzip\|morl\): //' "$tag.err"
}

for input in *.gz; do
    read_as gzip gzip -dc "$input"
    read_as file "$MORL" -dc "$input"
    read_as pipe sh -c 'cat "$1" | "$2" -dc' sh "$input" "$MORL"
    sed -i 's/^stdin: //' pipe.err
    sed -i "s/^$input: //" file.err
    check "$input: the file's status is gzip's" cmp -s file.status gzip.status
    check "$input: the pipe's status is gzip's" cmp -s pipe.status gzip.status
    if [ "$(cat gzip.status)" = 1 ]; then
        check "$input: the same data from a file and a pipe" cmp -s file.out pipe.out
    else
        check "$input: the file's data is gzip's" cmp -s file.out gzip.out
        check "$input: the pipe's data is gzip's" cmp -s pipe.out gzip.out
    fi
    check "$input: the same message from a file and a pipe" cmp -s file.err pipe.err
    check "$input: -t agrees with -dc" test "$("$MORL" -t "$input" 2> /dev/null; echo $?)" = "$(cat file.status)"
done

# -l counts what decoding gives, on both paths.
check "-l lists 40 MiB for the zeros" test "$("$MORL" -l zeros-then-small.gz | awk 'NR == 2 { print $2 }')" = \
    $(((40 << 20) + $(stat -c %s small)))
check "-l lists two members of the large file" test "$("$MORL" -l large-members.gz | awk 'NR == 2 { print $2 }')" = \
    $((2 * (5 << 20)))

finish
