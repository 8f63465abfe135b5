# The two everyday commands: `make run` and `make test`. `make bench` runs the benchmarks.
JOBS      ?= $(shell nproc)
DEBUG_DIR ?= build/debug
REL_DIR   ?= build/release

.PHONY: all deps test run bench configure-debug configure-release clean

all: test

deps:
	@tools/install-deps.sh

configure-debug: deps
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON

configure-release: deps
	cmake -S . -B $(REL_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release

test: configure-debug
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	ctest --test-dir $(DEBUG_DIR) --output-on-failure -j $(JOBS)

run: configure-release
	cmake --build $(REL_DIR) -j $(JOBS)
	@tools/run-suite.sh $(REL_DIR)

bench: configure-release
	cmake --build $(REL_DIR) -j $(JOBS)
	@tools/run-benchmarks.sh $(REL_DIR)

clean:
	rm -rf build
