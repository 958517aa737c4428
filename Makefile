# Every target sets up the host when needed, builds, and runs under Wine in a
# prefix of its own inside the build tree.
MAKEFLAGS += --no-print-directory
BUILD ?= build
WINEPREFIX_DIR := $(BUILD)/wineprefix
CMAKE_FLAGS ?=
VERSION = $(shell cmake -P cmake/print-version.cmake)
DIST = $(BUILD)/dist/kzr11-$(VERSION)-win32

.PHONY: all setup setup-test configure build build-tool test scan demo install dist fuzz bench clean

all: build

setup:
	@cmake/setup-host.sh build

setup-test:
	@cmake/setup-host.sh test

# Configures once; later builds re-run CMake by themselves when a list file
# changes. Flags given in CMAKE_FLAGS always reconfigure.
configure:
	@if [ ! -f $(BUILD)/CMakeCache.txt ] || [ -n "$(strip $(CMAKE_FLAGS))" ]; then \
		cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake $(CMAKE_FLAGS) >/dev/null; fi

# The library and the tool, nothing else.
build-tool: setup configure
	@cmake --build $(BUILD) -j$$(nproc) --target kzr11 kzr11_msvc_import_lib kzrscan

build: setup-test configure
	@cmake --build $(BUILD) -j$$(nproc)

test: CMAKE_FLAGS += -DKZR_WERROR=ON
test: build
	@cmake/wine-run.sh $(WINEPREFIX_DIR) ctest --test-dir $(BUILD) --output-on-failure

scan: build-tool
	@cmake/wine-run.sh $(WINEPREFIX_DIR) wine $(BUILD)/bin/kzrscan.exe

# A second prefix, made afresh from examples/: each product found by its own route.
demo: build-tool
	@rm -rf $(BUILD)/demo-prefix
	@cmake/wine-run.sh $(BUILD)/demo-prefix examples/demo.sh $(BUILD)/bin/kzrscan.exe

# Catalogue scans per second beside the floor of the same Win32 calls.
bench: build
	@cmake --build $(BUILD) --target kzrbench
	@cmake/wine-run.sh $(BUILD)/bench-prefix wine $(BUILD)/bin/kzrbench.exe

# Each fuzz target for FUZZ_SECONDS, natively with libFuzzer and sanitizers.
FUZZ_SECONDS ?= 60
fuzz:
	@cmake/setup-host.sh fuzz
	@tests/fuzz/run.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

# make install PREFIX=DIR. A build tree that is current is installed as it
# is: nothing is set up, configured or compiled again (so sudo make install
# after make leaves the tree alone).
PREFIX ?= /usr/local/i686-w64-mingw32
install:
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then $(MAKE) build-tool; fi
	@cmake --build $(BUILD) --target kzr11 kzr11_msvc_import_lib kzrscan
	@cmake --install $(BUILD) --prefix $(PREFIX)

# build/dist/kzr11-VERSION-win32.zip: the install tree with a stripped tool,
# the README and a SHA-256 list of its files.
dist: build-tool
	@cmake/make-dist.sh $(BUILD) $(DIST)

clean:
	rm -rf $(BUILD)
