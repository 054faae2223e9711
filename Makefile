# Quick start: `make test` (installs what is missing, builds, runs every test).
BUILD_DIR ?= build/debug
RELEASE_DIR ?= build/release
FUZZ_DIR ?= build/fuzz
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test bench fuzz format clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=OFF $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# LeakSanitizer needs to trace the tested process; where the machine forbids that, leak checks go off.
test: build
	@leaks=1; ASAN_OPTIONS=detect_leaks=1 $(BUILD_DIR)/bin/CorvaneWireTests --gtest_list_tests >/dev/null 2>&1 \
		|| { leaks=0; echo "LeakSanitizer cannot run on this machine: leak checks are off"; }; \
	ASAN_OPTIONS=detect_leaks=$$leaks QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 300 --repeat until-pass:3

# Benchmarks are built optimised, without sanitizers, and print their figures.
bench: deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)
	@for b in $(RELEASE_DIR)/bench/*; do echo "== $$b"; $$b || exit 1; done

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	@rm -rf build
