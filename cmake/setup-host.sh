#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine, when missing:
# the mingw-w64 cross compilers, 32-bit Wine, CMake and GoogleTest's sources.
set -euo pipefail

have_all() {
    command -v i686-w64-mingw32-g++-posix >/dev/null &&
        command -v wine >/dev/null && command -v wineserver >/dev/null &&
        dpkg -s wine32:i386 >/dev/null 2>&1 &&
        command -v cmake >/dev/null && command -v make >/dev/null &&
        [ -f /usr/src/googletest/CMakeLists.txt ]
}

have_all && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${SUDO[@]}" dpkg --add-architecture i386
fi
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends \
    g++-mingw-w64-i686 wine wine32:i386 cmake make googletest python3 >/dev/null
have_all
