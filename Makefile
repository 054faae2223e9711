# Quick start: `make run` (installs what building and running needs, builds optimised, starts the program) and
# `make test` (installs that and what the tests need, builds with sanitizers, runs every test).
BUILD_DIR ?= build/debug
RELEASE_DIR ?= build/release
BENCH_DIR ?= build/bench
FUZZ_DIR ?= build/fuzz
# Each build's job count comes from the cores and the memory it may use (scripts/jobs); JOBS=N sets it (a JOBS
# that is not a positive whole number stops the recipe).
JOBS ?=
CMAKE_FLAGS ?=

.PHONY: deps configure build shipped test run bench fuzz format clean

# Where the program cannot start here (no display), `make run` ends with the script's own sentence and a non-zero
# status before it installs or builds anything: question mode runs no recipe and adds no error line of make's.
ifneq ($(filter run,$(MAKECMDGOALS)),)
ifneq ($(shell bash scripts/run.sh --check-display >&2; echo $$?),0)
MAKEFLAGS += --question
endif
endif

deps:
	@BUILD_DIR=$(BUILD_DIR) bash scripts/install-deps.sh test

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=OFF \
	  -DCORVANE_LINK_JOBS=$$(bash scripts/jobs link) -DCORVANE_SHIPPED_PROGRAM=$(abspath $(RELEASE_DIR))/bin/corvane \
	  $(CMAKE_FLAGS) >/dev/null

build: configure
	@bash scripts/disk-room $(BUILD_DIR) 9
	@jobs=$$(bash scripts/jobs debug $(JOBS)) && cmake --build $(BUILD_DIR) -j $$jobs

# The program `make run` builds, built the same way in its folder: the walks of the shipped program start it.
shipped: deps
	@bash scripts/disk-room $(RELEASE_DIR) 1
	@CMAKE_FLAGS='$(CMAKE_FLAGS)' JOBS='$(JOBS)' bash scripts/run.sh --build $(RELEASE_DIR)

# Lists the tests that passed only on a retry and the ten slowest at the end.
test: build shipped
	@jobs=$$(bash scripts/jobs test $(JOBS)) && bash scripts/run-tests.sh $(BUILD_DIR) $$jobs

# The program, optimised, in the foreground; run it as yourself, not as root.
run:
	@CMAKE_FLAGS='$(CMAKE_FLAGS)' JOBS='$(JOBS)' bash scripts/run.sh $(RELEASE_DIR)

# Benchmarks are built optimised, without sanitizers, in a folder of their own (`make run` configures its own
# without them); each runs to its end and a table of every figure and goal follows. `make bench BENCH=Name`
# runs one.
BENCH ?=
bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@jobs=$$(bash scripts/jobs release $(JOBS)) && python3 scripts/run-benches $(BENCH_DIR) $$jobs $(BENCH)

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@jobs=$$(bash scripts/jobs fuzz $(JOBS)) && cmake --build $(FUZZ_DIR) -j $$jobs

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	@rm -rf build
