# common.sh - shared by the command's tests: the command under test, a
# scratch folder removed at exit, and the tally of passed and failed checks.
# Sourced by each test with the command's path as $1.
set -u
MORL=$(realpath "$1")
GZIP_TOOL=$(command -v gzip || true)
unset GZIP GZIP_OPT
export LC_ALL=C TZ=UTC
scratch=$(mktemp -d)
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
failures=0
checks=0

pass() { checks=$((checks + 1)); }
fail() {
    checks=$((checks + 1)) failures=$((failures + 1))
    echo "FAIL: $*" >&2
}
# check NAME CONDITION...: the condition is a command.
check() {
    local name=$1
    shift
    if "$@"; then pass; else fail "$name"; fi
}
skip() { echo "skip: $*"; }

finish() {
    echo "$checks checks, $failures failed"
    [ "$failures" -eq 0 ]
}

need_gzip() {
    if [ -z "$GZIP_TOOL" ]; then
        echo "skip-all: no gzip command on PATH"
        exit 0
    fi
}
