#!/usr/bin/env bash
# no_data_lost.sh MORL - whatever stops morl midway (a signal, a full disk,
# an input it cannot read, a folder it cannot write), the input is left as
# it was, no partial output remains, the status is 1 and the message says
# what happened to which file. And a reader that goes away ends it quietly.
source "$(dirname "$0")/common.sh"
need_gzip
cd "$scratch"
seq 1 3000000 > big
sum=$(cksum < big)

# No file but the input (and what the case made) may be left behind.
leftovers() { find . -mindepth 1 -newer big ! -name big ! -name stderr ! -name '*.keep' | grep .; }
intact() { [ "$(cksum < big)" = "$sum" ]; }

# A signal once the temporary output exists: job control on, so that the
# background command does not start with SIGINT ignored.
set -m
for signal in TERM INT HUP; do
    "$MORL" -9 big 2> stderr &
    pid=$!
    for _ in $(seq 1 200); do
        compgen -G '.big.gz.*' > /dev/null && break
        sleep 0.01
    done
    kill -$signal $pid
    wait $pid
    status=$?
    check "SIG$signal: status 1" test $status = 1
    check "SIG$signal: input intact" intact
    check "SIG$signal: no partial output" test -z "$(ls -A | grep -v -x -e big -e stderr)"
    check "SIG$signal: the message names the input" grep -q "unfinished output removed; big left as it was" stderr
done
set +m

# A full disk, through the file-size limit (the write fails with EFBIG).
for args in "-1 big" "-1 -k big"; do
    (ulimit -f 200 && exec "$MORL" $args 2> stderr)
    check "disk full ($args): status 1" test $? = 1
    check "disk full ($args): input intact" intact
    check "disk full ($args): no output" test ! -e big.gz -a -z "$(leftovers)"
    check "disk full ($args): the message" grep -q "big.gz: File too large; nothing written, big left as it was" stderr
done
gzip -c big > big.gz.keep
cp big.gz.keep packed.gz
(ulimit -f 200 && exec "$MORL" -d packed.gz 2> stderr)
check "disk full decompressing: status 1" test $? = 1
check "disk full decompressing: input intact" cmp -s packed.gz big.gz.keep
check "disk full decompressing: no output" test ! -e packed
"$MORL" -c big > /dev/full 2> stderr
check "/dev/full: status 1" test $? = 1
check "/dev/full: the message" grep -q "stdout: No space left on device" stderr
rm -f packed.gz

# Standard output appended to the input itself would feed it its own output.
"$MORL" -c big >> big 2> stderr
check "stdout is the input: status 1" test $? = 1
check "stdout is the input: input intact" intact
check "stdout is the input: the message" grep -q "big: input and standard output are the same file" stderr

# A reader that goes away: a quiet end with status 1.
"$MORL" -dc big.gz.keep 2> stderr | head -c 10 > /dev/null
check "reader gone: status 1" test "${PIPESTATUS[0]}" = 1
check "reader gone: no message" test ! -s stderr

# Permissions do not stop root: as root these rows run as nobody (through
# setpriv), and skip when that cannot be done.
as_user=()
if [ "$(id -u)" = 0 ]; then
    if command -v setpriv > /dev/null && id nobody > /dev/null 2>&1; then
        as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
        chmod 711 "$scratch"
        mkdir -m 777 perm && cd perm
    fi
fi
if [ "$(id -u)" = 0 ] && [ ${#as_user[@]} = 0 ]; then
    skip "unreadable input and read-only folder: running as root"
else
    cp "$scratch/big" secret
    [ ${#as_user[@]} = 0 ] || chown nobody secret
    chmod 000 secret
    "${as_user[@]}" "$MORL" secret 2> stderr
    check "unreadable: status 1" test $? = 1
    check "unreadable: the message" grep -q "secret: Permission denied" stderr
    check "unreadable: no output" test ! -e secret.gz
    mkdir locked && cp secret locked/data && chmod 644 locked/data && chmod 555 locked
    [ ${#as_user[@]} = 0 ] || chown -R nobody locked
    "${as_user[@]}" "$MORL" locked/data 2> stderr
    check "read-only folder: status 1" test $? = 1
    check "read-only folder: the message" grep -q "locked/data.gz: Permission denied" stderr
    check "read-only folder: input intact" test "$(cksum < locked/data)" = "$sum"
    chmod 755 locked
fi

finish
