#!/usr/bin/env bash
# Lays out the integrators' archive from the build tree: the install tree
# (bin/ with a stripped kzrscan.exe, include/, lib/), the README, and SHA256SUMS
# over every file; then zips it.
# Usage: make-dist.sh BUILD-DIR DIST-DIR   (writes DIST-DIR.zip)
set -euo pipefail
source="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
dist="$2"
mkdir -p "$(dirname "$dist")"
dist="$(cd "$(dirname "$dist")" && pwd)/$(basename "$dist")"
rm -rf "$dist" "$dist.zip"
cmake --install "$build" --prefix "$dist" >/dev/null
i686-w64-mingw32-strip "$dist/bin/kzrscan.exe"
cp "$source/README.md" "$dist/"
(cd "$dist" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
(cd "$(dirname "$dist")" && cmake -E tar cf "$dist.zip" --format=zip "$(basename "$dist")")
echo "$dist.zip"
