#!/usr/bin/env bash
# Makes the integrators' archive, unpacks it, checks what it holds, and builds
# a caller's program against the unpacked tree with find_package twice: with
# the mingw toolchain, and with clang's MSVC-ABI target and lld-link (no C
# runtime). Both run under Wine beside the archive's DLL.
# Usage: run.sh BUILD-DIR SOURCE-DIR VERSION
set -euo pipefail
build="$(cd "$1" && pwd)"
source="$(cd "$2" && pwd)"
version="$3"
work="$build/consumer"
name="kzr11-$version-win32"
rm -rf "$work"
mkdir -p "$work/unpacked"
"$source/cmake/make-dist.sh" "$build" "$work/$name" >/dev/null
(cd "$work/unpacked" && cmake -E tar xf "$work/$name.zip")
root="$work/unpacked/$name"

fail() { echo "$*" >&2; exit 1; }
for file in bin/kzr11.dll bin/kzrscan.exe include/kzr11.h lib/libkzr11.dll.a lib/kzr11.lib lib/kzr11.def \
    lib/cmake/kzr11/kzr11Config.cmake lib/cmake/kzr11/kzr11ConfigVersion.cmake lib/cmake/kzr11/kzr11Targets.cmake \
    lib/pkgconfig/kzr11.pc README.md SHA256SUMS; do
    [ -f "$root/$file" ] || fail "the archive lacks $file"
done
[ "$(find "$root/include" -type f | wc -l)" -eq 1 ] || fail "include/ holds more than kzr11.h"
(cd "$root" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
[ "$(wc -l <"$root/SHA256SUMS")" -eq "$(find "$root" -type f ! -name SHA256SUMS | wc -l)" ] ||
    fail "SHA256SUMS does not list every file"
! i686-w64-mingw32-objdump -h "$root/bin/kzrscan.exe" | grep -q debug || fail "kzrscan.exe is not stripped"
grep -qx "Version: $version" "$root/lib/pkgconfig/kzr11.pc" || fail "kzr11.pc lacks the version"
echo "$name.zip: $(wc -l <"$root/SHA256SUMS") files, checksums match"

expected="records=4 auto-update installed=1 version=1.0"
consume() {  # NAME CMAKE-ARGS...
    local dir="$work/$1"
    shift
    cmake -S "$source/tests/consumer" -B "$dir" -DCMAKE_BUILD_TYPE=Release -Dkzr11_DIR="$root/lib/cmake/kzr11" "$@" >/dev/null
    cmake --build "$dir" >/dev/null
    cp "$root/bin/kzr11.dll" "$dir/"
    local output
    output="$(wine "$dir/consumer.exe" </dev/null | tr -d '\r')"
    echo "$(basename "$dir"): $output"
    [ "$output" = "$expected" ] || fail "unexpected output"
}
consume mingw -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake"
llvm-dlltool -m i386 -k -d "$source/tests/consumer/kernel32.def" -l "$work/kernel32.lib"
consume msvc-abi -DCMAKE_TOOLCHAIN_FILE="$source/tests/consumer/clang-msvc.cmake" -DKZR_MSVC_ABI=ON \
    -DKZR_KERNEL32_LIB="$work/kernel32.lib"
grep -q 'kzr11\.lib' "$work/msvc-abi/CMakeFiles/consumer.dir/linkLibs.rsp" || fail "the MSVC-ABI build did not link kzr11.lib"
