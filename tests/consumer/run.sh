#!/usr/bin/env bash
# Installs the built tree, builds the consumer against it with find_package,
# and runs the consumer under Wine beside the installed DLL.
# Usage: run.sh BUILD-DIR SOURCE-DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
source="$(cd "$2" && pwd)"
work="$build/consumer"
rm -rf "$work"
cmake --install "$build" --prefix "$work/install" >/dev/null
cmake -S "$source/tests/consumer" -B "$work/build" \
    -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake" \
    -Dkzr11_DIR="$work/install/lib/cmake/kzr11" >/dev/null
cmake --build "$work/build" >/dev/null
cp "$work/install/bin/kzr11.dll" "$work/build/"
output="$(wine "$work/build/consumer.exe" </dev/null | tr -d '\r')"
echo "$output"
[ "$output" = "records=4 auto-update installed=1 version=1.0" ]
