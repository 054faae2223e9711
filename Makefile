# Quick start: `make run` (installs what building and running needs, builds optimised, starts the program) and
# `make test` (installs that and what the tests need, builds with sanitizers, runs every test).
BUILD_DIR ?= build/debug
RELEASE_DIR ?= build/release
BENCH_DIR ?= build/bench
FUZZ_DIR ?= build/fuzz
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test run bench fuzz format clean

deps:
	@BUILD_DIR=$(BUILD_DIR) bash scripts/install-deps.sh test

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=OFF $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Lists the tests that passed only on a retry and the ten slowest at the end.
test: build
	@bash scripts/run-tests.sh $(BUILD_DIR) $(JOBS)

# The program, optimised, in the foreground; run it as yourself, not as root.
run:
	@CMAKE_FLAGS='$(CMAKE_FLAGS)' bash scripts/run.sh $(RELEASE_DIR) $(JOBS)

# Benchmarks are built optimised, without sanitizers, in a folder of their own (`make run` configures its own
# without them); each runs to its end and a table of every figure and goal follows. `make bench BENCH=Name`
# runs one.
BENCH ?=
bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@python3 scripts/run-benches $(BENCH_DIR) $(JOBS) $(BENCH)

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	@rm -rf build
