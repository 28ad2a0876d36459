#!/usr/bin/env bash
# install-deps.sh - installs what building and testing morl needs and the
# machine lacks (Debian's packages). Idempotent: does nothing when all is there.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev gzip pkgconf)
# The morl command's tests: gzip tools to compare with and read back, a
# pseudo-terminal (script), the man page checker, GNU time for its benchmark.
packages+=(libdeflate-tools isal bsdutils groff-base time)
# Extra packages a caller asks for (e.g. clang for the fuzz targets).
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: need root to install: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
