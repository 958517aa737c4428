#!/usr/bin/env bash
# Installs, when missing, what a make target needs on a Debian machine.
# Usage: setup-host.sh build|test|fuzz
#   build  the mingw-w64 cross compilers, CMake, 32-bit Wine, llvm-dlltool for
#          the MSVC import library, and the JSON library kzrscan reads traces with
#   test   build's, and GoogleTest's sources, Python, 64-bit Wine beside the
#          32-bit one, clang with lld for the MSVC-ABI consumer, and the fuzzer
#   fuzz   clang with libFuzzer and the sanitizer runtimes
set -euo pipefail
mode="${1:-build}"

have_build() {
    command -v i686-w64-mingw32-g++-posix >/dev/null && command -v i686-w64-mingw32-windres >/dev/null &&
        command -v cmake >/dev/null && command -v make >/dev/null &&
        command -v wine >/dev/null && command -v wineserver >/dev/null && dpkg -s wine32:i386 >/dev/null 2>&1 &&
        command -v llvm-dlltool >/dev/null && [ -f /usr/include/nlohmann/json.hpp ]
}

have_test() {
    have_build && [ -f /usr/src/googletest/CMakeLists.txt ] && command -v python3 >/dev/null &&
        dpkg -s wine64 >/dev/null 2>&1 && command -v lld-link >/dev/null && have_fuzz
}

# clang with its libFuzzer and sanitizer runtimes, for the host-built fuzz targets.
have_fuzz() {
    command -v clang++ >/dev/null &&
        echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
        clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o /dev/null >/dev/null 2>&1
}

build_packages=(g++-mingw-w64-i686 binutils-mingw-w64-i686 cmake make wine wine32:i386 llvm nlohmann-json3-dev)
fuzz_packages=(clang)
case "$mode" in
build) have_build && exit 0; packages=("${build_packages[@]}") ;;
test) have_test && exit 0; packages=("${build_packages[@]}" googletest python3 wine64 lld "${fuzz_packages[@]}") ;;
fuzz) have_fuzz && exit 0; packages=("${fuzz_packages[@]}") ;;
*) echo "usage: $0 build|test|fuzz" >&2; exit 1 ;;
esac

if [ "$(id -u)" -eq 0 ]; then SUDO=(env); else SUDO=(sudo env); fi
SUDO+=(DEBIAN_FRONTEND=noninteractive)
if [[ "${packages[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${SUDO[@]}" dpkg --add-architecture i386
fi
"${SUDO[@]}" apt-get update -qq
if [ "$mode" != build ]; then
    # The sanitizer runtimes: the unversioned package where this Debian has
    # one, else the one that goes with its clang.
    if apt-cache show libclang-rt-dev >/dev/null 2>&1; then
        packages+=(libclang-rt-dev)
    else
        packages+=("libclang-rt-$(apt-cache depends clang | sed -n 's/.*Depends: clang-\([0-9]*\)$/\1/p' | head -n 1)-dev")
    fi
fi
"${SUDO[@]}" apt-get install -y -qq "${packages[@]}" >/dev/null
"have_$mode"
