#!/usr/bin/env bash
# compare_gzip.sh MORL - runs a table of command lines through morl and the
# system gzip on identical copies of the same files, and compares the exit
# status, the files left behind (names, permission bits, times and the
# uncompressed contents of compressed files), standard output and the gist
# of the messages (program names, blank lines and ratios set aside). A row
# where morl departs from gzip on purpose says so and gives morl's own
# expected status and message instead.
source "$(dirname "$0")/common.sh"
need_gzip

# The files every case starts from, made once so that copies share times.
base=$scratch/base
mkdir -p "$base"
(
    cd "$base"
    seq 1 20000 > text
    printf 'hello\n' > small
    : > empty
    echo 'not compressed' > plain.gz
    cp text named && gzip -N named && mv named.gz renamed.gz
    gzip -c text > text.gz.orig
    cat text.gz.orig text.gz.orig > multi.gz
    (cat text.gz.orig; echo garbage) > garbage.gz
    (cat text.gz.orig; head -c 100 /dev/zero) > zeros.gz
    head -c 3000 text.gz.orig > cut.gz
    # A trailer that does not match: its CRC-32, and its length.
    size=$(stat -c %s text.gz.orig)
    cp text.gz.orig crc.gz && printf '\0' | dd of=crc.gz bs=1 seek=$((size - 8)) conv=notrunc 2> /dev/null
    cp text.gz.orig length.gz && printf '\1' | dd of=length.gz bs=1 seek=$((size - 3)) conv=notrunc 2> /dev/null
    gzip -c small > small.tgz
    mkdir -p tree/sub && cp text tree/a && cp small tree/sub/b && gzip -c small > tree/c.gz
    touch -d '2021-03-04 05:06:07' text small tree/a
    chmod 640 small
)
(cd "$base" && find . -type f -exec cksum {} + | sed "s| \./| |") > "$scratch/base.sums"

# Lists what is in the current folder: type, permission bits, time, links
# and contents, a compressed file that is new or changed by what it
# decompresses to. Few processes per call: the table has many rows.
state() {
    find . -mindepth 1 ! -name '.stdout' ! -name '.stderr' -printf '%p %y %m %n %T@ %l\n' |
        awk '$2 == "d" { $5 = "-" } 1' | LC_ALL=C sort > "$scratch/.meta"
    local f sum
    find . -type f ! -name '.stdout' ! -name '.stderr' -exec cksum {} + | LC_ALL=C sort -k3 | while read -r sum size f; do
        if ! grep -qxF "$sum $size ${f#./}" "$scratch/base.sums" && gzip -t "$f" 2> /dev/null; then
            echo "$f gz $(gzip -dc "$f" | cksum)"
        else
            echo "$f $sum $size"
        fi
    done | join -a1 "$scratch/.meta" -
}

# Runs one tool in a fresh copy; leaves the copy's state, status, output
# and messages in files under $scratch/$tool.
run_tool() {
    local tool=$1 setup=$2 stdin=$3 outkind=$4
    shift 4
    local dir=$scratch/$tool
    rm -rf "$dir" && cp -a "$base" "$dir"
    (
        cd "$dir" && eval "$setup"
        # What the setup made gets one fixed time in both copies.
        find . -newer "$scratch/base.sums" -exec touch -h -d @1600000000 {} +
        local in=/dev/null
        [ -n "$stdin" ] && in=$stdin
        "$@" < "$in" > .stdout 2> .stderr
        echo $? > "$scratch/$tool.status"
        if [ "$outkind" = gz ]; then gzip -dc < .stdout | cksum > "$scratch/$tool.out"; else cksum < .stdout > "$scratch/$tool.out"; fi
        sed -e '/^$/d' -e 's/^\([^ ]*\/\)\{0,1\}\(gzip\|morl\): /PROG: /' -e 's/\(gzip\|morl\) -h/PROG -h/' \
            -e 's/`\(gzip\|morl\) --help/`PROG --help/' -e 's/-\{0,1\}[0-9]*\.[0-9]%/R%/g' .stderr > "$scratch/$tool.err"
        rm -f .stdout .stderr
        state > "$scratch/$tool.state"
    )
}

# row NAME SETUP STDIN OUTKIND ARGS... ; OUTKIND: gz (stdout compared once
# decompressed), raw, or skip (not compared: help and version texts).
row() {
    local name=$1 setup=$2 stdin=$3 outkind=$4
    shift 4
    run_tool gzip "$setup" "$stdin" "$outkind" "$GZIP_TOOL" "$@"
    run_tool morl "$setup" "$stdin" "$outkind" "$MORL" "$@"
    local s
    for s in status state; do
        if cmp -s "$scratch/gzip.$s" "$scratch/morl.$s"; then pass; else
            fail "$name: $s differs"
            diff "$scratch/gzip.$s" "$scratch/morl.$s" >&2
        fi
    done
    if [ "$outkind" != skip ]; then
        if cmp -s "$scratch/gzip.out" "$scratch/morl.out"; then pass; else fail "$name: standard output differs"; fi
    fi
    if [ -z "${MESSAGES_DIFFER:-}" ]; then
        if cmp -s "$scratch/gzip.err" "$scratch/morl.err"; then pass; else
            fail "$name: messages differ"
            diff "$scratch/gzip.err" "$scratch/morl.err" >&2
        fi
    fi
}

# departs NAME REASON STATUS MESSAGE-REGEX SETUP STDIN ARGS...: as expect, for
# a case where morl departs from gzip on purpose; the reason is printed.
departs() {
    local name=$1 reason=$2
    shift 2
    echo "departs from gzip on purpose: $name: $reason"
    expect "$name" "$@"
}

# expect NAME STATUS MESSAGE-REGEX SETUP STDIN ARGS...: morl alone, against
# its own expectation.
expect() {
    local name=$1 status=$2 message=$3 setup=$4 stdin=$5
    shift 5
    run_tool morl "$setup" "$stdin" raw "$MORL" "$@"
    if [ "$(cat "$scratch/morl.status")" = "$status" ] && { [ -z "$message" ] || grep -Eq -- "$message" "$scratch/morl.err"; }; then
        pass
    else
        fail "$name: status $(cat "$scratch/morl.status"), messages: $(cat "$scratch/morl.err")"
    fi
}

# Compressing in place, and what is refused.
row "compress" "" "" raw text
row "keep" "" "" raw -k text
row "stdout" "" "" gz -c text
row "several to stdout" "" "" gz -c text small
row "levels" "" "" raw -1 text small
row "best, combined with keep" "" "" raw -9k text
row "fast and best long" "" "" raw --fast text -- small
row "empty file" "" "" raw empty
row "verbose" "" "" raw -v text
row "verbose keep" "" "" raw -kv text
row "suffix" "" "" raw -S .z text
row "suffix long form" "" "" raw --suffix=_x text
row "already has the suffix" "" "" raw text.gz.orig -S .orig
row "force over the suffix" "" "" raw -f -S .orig text.gz.orig
row "existing output" "touch text.gz" "" raw text
row "existing output, quiet" "touch text.gz" "" raw -q text
row "existing output, forced" "touch text.gz" "" raw -f text
row "missing file among others" "" "" raw text missing small
row "folder without -r" "" "" raw tree
row "folder with -r" "" "" raw -r tree
row "symbolic link forced" "ln -s text link" "" raw -f link
row "symbolic link to stdout" "ln -s text link" "" gz -c link
row "other hard links" "ln text hard" "" raw text
row "other hard links, quiet" "ln text hard" "" raw -q text
row "fifo" "mkfifo fifo" "" raw fifo
row "fifo, quiet" "mkfifo fifo" "" raw -q fifo
row "operand after --" "cp small ./-x" "" raw -- -x
row "standard input" "" text gz
row "dash is standard input" "" text gz -
row "no name" "" "" raw -n text
row "no name to stdout" "" "" gz -nc text

# Decompressing.
row "decompress" "gzip text" "" raw -d text.gz
row "decompress keep" "gzip -k text" "" raw -dk text.gz
row "decompress to stdout" "gzip text" "" raw -dc text.gz
row "decompress, suffix found" "gzip text" "" raw -d text
row "decompress verbose" "gzip text" "" raw -dv text.gz
row "decompress stored name" "" "" raw -dN renamed.gz
row "decompress ignoring the name" "" "" raw -dn renamed.gz
row "decompress default name" "" "" raw -d renamed.gz
row "tgz becomes tar" "" "" raw -d small.tgz
row "unknown suffix" "" "" raw -d small
row "unknown suffix, forced" "" "" raw -df small
row "other suffix" "gzip -S .z text" "" raw -d -S .z text.z
row "not gzip" "" "" raw -d plain.gz
row "not gzip to stdout" "" "" raw -dc plain.gz
row "not gzip passed through" "" "" raw -dcf plain.gz
row "not gzip, forced in place" "" "" raw -df plain.gz
row "passed through among members" "" "" raw -dcf text.gz.orig plain.gz small.tgz
row "cut short, forced to stdout" "" "" raw -dcf cut.gz
row "several members" "" "" raw -dc multi.gz
row "trailing garbage" "" "" raw -d garbage.gz
row "trailing zeros" "" "" raw -d zeros.gz
row "cut short" "" "" raw -d cut.gz
row "empty compressed file" "touch e.gz" "" raw -d e.gz
row "one bad among several" "gzip -k text" "" raw -d plain.gz text.gz cut.gz
row "existing decompressed output" "gzip -k small" "" raw -d small.gz
row "folder decompressed with -r" "gzip -r tree" "" raw -dr tree
row "standard input decompressed" "" text.gz.orig raw -d
row "standard input, not gzip" "" text raw -d
row "standard input, empty" "" /dev/null raw -d
row "standard input passed through" "" text raw -dcf
row "standard input, verbose" "" text gz -v
row "standard input decompressed, verbose" "" text.gz.orig raw -dv
row "standard input tested, verbose" "" text.gz.orig raw -tv
row "standard input listed" "" text.gz.orig raw -l

# Testing and listing.
row "test" "" "" raw -t text.gz.orig multi.gz
row "test verbose" "" "" raw -tv text.gz.orig
row "test bad" "" "" raw -t plain.gz cut.gz
row "test trailing garbage" "" "" raw -t garbage.gz
row "test a wrong trailer" "" "" raw -t crc.gz length.gz
row "decompress a wrong trailer" "" "" raw -d length.gz
row "list" "" "" raw -l text.gz.orig renamed.gz small.tgz
row "list verbose" "" "" raw -lv text.gz.orig
row "list quiet" "" "" raw -lq text.gz.orig
row "list not gzip" "" "" raw -l plain.gz
row "list verbose, several files" "" "" raw -lv text.gz.orig small.tgz
row "list cut short" "" "" raw -l cut.gz
row "folder tested with -r" "gzip -r tree" "" raw -tr tree

# The command line itself.
MESSAGES_DIFFER=1 row "bad option" "" "" raw -x text
MESSAGES_DIFFER=1 row "bad long option" "" "" raw --bogus text
row "missing option value" "" "" raw text -S
MESSAGES_DIFFER=1 row "help" "" "" skip -h
MESSAGES_DIFFER=1 row "version" "" "" skip -V

# Options gzip does not have: morl alone, against its own expectation.
expect "threads" 0 "" "" "" -T 3 text
expect "threads long form" 0 "" "" "" --threads=2 -c text
expect "threads combined" 0 "" "" "" -kT2 text
expect "no threads" 1 "number of threads must be at least 1" "" "" -T 0 text
expect "threads not a number" 1 "invalid number of threads: .x." "" "" --threads x text
expect "progress and no progress" 0 "" "" "" --progress --no-progress -k text

# Where morl departs from gzip on purpose.
departs "symbolic link" "gzip says 'Too many levels of symbolic links'; same status" \
    1 "link is a symbolic link -- ignored" "ln -s text link" "" link
departs "forced onto a hard link of the input" "gzip -f destroys the file; morl refuses" \
    1 "text.gz is the same file as text -- not overwritten" "ln text text.gz" "" -f text
departs "a cut-short file among several" "gzip stops at the first cut-short file; morl goes on" \
    1 "text.gz: unexpected end of file" "cp cut.gz text.gz" "" -t cut.gz text.gz
departs "list trailing garbage" "gzip lists nothing; morl lists the data and warns" \
    2 "garbage.gz: decompression OK, trailing garbage ignored" "" "" -l garbage.gz
departs "folder listed with -r" "gzip lists in folder order without totals; morl sorts and totals" \
    0 "" "gzip -r tree" "" -lr tree
departs "list several members" "gzip shows the last member's size only" \
    0 "" "" "" -l multi.gz
check "list several members: the true size" test "$("$MORL" -l "$base/multi.gz" | awk 'NR == 2 { print $2 }')" = 217788

finish
