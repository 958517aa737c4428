#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine, when missing:
# the mingw-w64 cross compilers, 32-bit Wine, CMake, GoogleTest's sources,
# Python for the kzrscan tests, and clang with libFuzzer for the fuzz targets.
set -euo pipefail

have_all() {
    command -v i686-w64-mingw32-g++-posix >/dev/null &&
        command -v wine >/dev/null && command -v wineserver >/dev/null &&
        dpkg -s wine32:i386 >/dev/null 2>&1 &&
        command -v cmake >/dev/null && command -v make >/dev/null &&
        [ -f /usr/src/googletest/CMakeLists.txt ] &&
        command -v python3 >/dev/null && have_fuzzer
}

# clang with its libFuzzer and sanitizer runtimes, for the host-built fuzz targets.
have_fuzzer() {
    command -v clang++ >/dev/null &&
        echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
        clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o /dev/null >/dev/null 2>&1
}

have_all && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${SUDO[@]}" dpkg --add-architecture i386
fi
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq \
    g++-mingw-w64-i686 wine wine32:i386 cmake make googletest python3 clang libclang-rt-14-dev >/dev/null
have_all
