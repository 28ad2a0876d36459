#!/usr/bin/env bash
# terminal.sh MORL - what morl does with a terminal, under a pseudo-terminal
# (script(1)): the progress line appears for a long job and is redrawn in
# place (--progress shows it without a terminal; nothing without one, with
# -q or --no-progress); an existing output is asked about; compressed data
# is neither written to nor read from a terminal.
source "$(dirname "$0")/common.sh"
cd "$scratch"
if ! command -v script > /dev/null; then
    echo "skip-all: script(1) is not installed (package bsdutils)"
    exit 0
fi
seq 1 12000000 > big  # about 2.5 s at -9 on one worker: long enough for several redraws
printf "hello\n" > small

# Runs a command line under a pseudo-terminal; its terminal output in tty.log.
on_terminal() { script -qec "$1" /dev/null > tty.log 2>&1 < /dev/null; }
redraws() { tr '\r' '\n' < "$1" | grep -c 'morl: .* of .* MiB.*/s'; }

on_terminal "'$MORL' -9 -T 1 -c big > big.gz"
check "terminal: the line appears and is redrawn" test "$(redraws tty.log)" -ge 2
check "terminal: with the total and the time left" grep -q 'of 92.4 MiB ([0-9]*%) .*MiB/s .*left' tty.log
check "terminal: the output is complete" cmp -s <(gzip -dc big.gz) big

on_terminal "'$MORL' -q -9 -c big > /dev/null"
check "terminal with -q: no line" test "$(redraws tty.log)" = 0
on_terminal "'$MORL' --no-progress -9 -c big > /dev/null"
check "terminal with --no-progress: no line" test "$(redraws tty.log)" = 0
on_terminal "'$MORL' -c small > /dev/null; echo done"
check "terminal, short job: no line" test "$(redraws tty.log)" = 0

"$MORL" -9 -c big 2> stderr > /dev/null
check "no terminal: no line" test ! -s stderr
"$MORL" --progress -9 -T 1 -c big 2> stderr > /dev/null
check "--progress without a terminal: the line" test "$(redraws stderr)" -ge 1

# The question about an existing output, answered through the terminal.
: > small.gz
ask() { (sleep 0.3; echo "$1") | script -qec "'$MORL' small" /dev/null > tty.log 2>&1; }
ask n
check "answered no: status 2" test $? = 2
check "answered no: the question and the answer" grep -q "small.gz already exists; do you wish to overwrite (y or n)? .*not overwritten" <(tr -d '\r\n' < tty.log)
check "answered no: the output stays" test ! -s small.gz -a -f small
ask y
check "answered yes: status 0" test $? = 0
check "answered yes: replaced" cmp -s <(gzip -dc small.gz) <(printf 'hello\n')

# Compressed data and terminals (gzip writes it to one for -c FILE: morl
# refuses that too).
printf 'hello\n' > small
for line in "'$MORL' -c small" "'$MORL' < small" "'$MORL' -d"; do
    on_terminal "$line"
    check "$line: status 1" test $? = 1
    check "$line: refused" grep -q "compressed data not \(written to\|read from\) a terminal" tty.log
done
on_terminal "'$MORL' -f -c small"
check "-f writes to a terminal" test $? = 0

finish
