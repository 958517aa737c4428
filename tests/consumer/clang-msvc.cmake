# Builds the MSVC-ABI consumer with clang and lld-link and no C runtime: the
# way an MSVC project's CMake reaches the kzr11 package, on a machine without
# MSVC. KZR_KERNEL32_LIB names the three-function import library it links.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_C_FLAGS_INIT "-ffreestanding -fno-stack-protector")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -Wl,/nodefaultlib,/entry:Start,/subsystem:console")
set(CMAKE_C_STANDARD_LIBRARIES "${KZR_KERNEL32_LIB}" CACHE STRING "" FORCE)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
