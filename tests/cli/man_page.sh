#!/usr/bin/env bash
# man_page.sh MORL SOURCE - docs/morl.1 formats without a warning and names
# every option the command accepts.
source "$(dirname "$0")/common.sh"
page=$2/docs/morl.1
if ! command -v groff > /dev/null; then
    echo "skip-all: groff is not installed (package groff-base)"
    exit 0
fi
groff -man -Tutf8 -ww "$page" > "$scratch/page.txt" 2> "$scratch/warnings"
check "groff formats the page" test $? = 0
check "no warnings" test ! -s "$scratch/warnings"
cat "$scratch/warnings" >&2
for option in --stdout --decompress --force --help --keep --list --no-name --name --quiet --recursive \
    --suffix --test --verbose --version --fast --best --threads --progress --no-progress; do
    check "the page describes $option" grep -q -- "$option" <(sed 's/\\-/-/g' "$page")
    check "the command takes $option" grep -q -- "$option" <("$MORL" --help)
done
finish
