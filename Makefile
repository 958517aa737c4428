# Every target sets up the host when needed, builds, and runs under Wine in a
MAKEFLAGS += --no-print-directory
# prefix of its own inside the build tree.
BUILD ?= build
WINEPREFIX_DIR := $(BUILD)/wineprefix
CMAKE_FLAGS ?=

.PHONY: all setup configure build test scan demo install fuzz bench clean

all: build

setup:
	@cmake/setup-host.sh

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$$(nproc)

test: build
	@cmake/wine-run.sh $(WINEPREFIX_DIR) ctest --test-dir $(BUILD) --output-on-failure

scan: build
	@cmake/wine-run.sh $(WINEPREFIX_DIR) wine $(BUILD)/bin/kzrscan.exe

# A second prefix, made afresh from examples/: each product found by its own route.
demo: build
	@rm -rf $(BUILD)/demo-prefix
	@cmake/wine-run.sh $(BUILD)/demo-prefix examples/demo.sh $(BUILD)/bin/kzrscan.exe

# Catalogue scans per second beside the floor of the same Win32 calls.
bench: build
	@cmake --build $(BUILD) --target kzrbench
	@cmake/wine-run.sh $(BUILD)/bench-prefix wine $(BUILD)/bin/kzrbench.exe

# Each fuzz target for FUZZ_SECONDS, natively with libFuzzer and sanitizers.
FUZZ_SECONDS ?= 60
fuzz: setup
	@tests/fuzz/run.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

# make install PREFIX=DIR
PREFIX ?= /usr/local/i686-w64-mingw32
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
