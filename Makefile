# The two everyday commands: `make run` and `make test`. `make bench` runs the benchmarks.
JOBS      ?= $(shell nproc)
# Most tests wait more than they compute (a logon, the phone's polls, another program's answer:
# a sixth to a half of their time is processor time), so one more runs at once than there are
# processors: on 2 that is half as many again; on many, the journeys' screens stay responsive.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 1 )))
DEBUG_DIR ?= build/debug
REL_DIR   ?= build/release
FUZZ_DIR  ?= build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps test run bench fuzz configure-debug configure-release clean

all: test

deps:
	@tools/install-deps.sh

configure-debug: deps
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON

configure-release: deps
	cmake -S . -B $(REL_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF

# ctest starts the tests it knows to be longest first. A new build knows none and would start
# them in the order they are declared, so that a long test could start late and end the run
# alone: it starts from tools/ctest-costs.txt (seconds each test took in a whole run; a name not
# found there is skipped), then keeps its own figures. To renew it from a whole run:
#   sed '/^---$/,$d' build/debug/Testing/Temporary/CTestCostData.txt |
#       awk 'NF == 3 { printf "%s 1 %.1f\n", $1, $3 }' | sort -k3 -n -r >tools/ctest-costs.txt
COST_DATA = $(DEBUG_DIR)/Testing/Temporary/CTestCostData.txt

test: configure-debug
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	@test -f $(COST_DATA) || { mkdir -p $(dir $(COST_DATA)) && cp tools/ctest-costs.txt $(COST_DATA); }
	ctest --test-dir $(DEBUG_DIR) --output-on-failure -j $(TEST_JOBS)

run: configure-release
	cmake --build $(REL_DIR) -j $(JOBS)
	@tools/run-suite.sh $(REL_DIR)

bench: configure-release
	cmake --build $(REL_DIR) -j $(JOBS)
	@tools/run-benchmarks.sh $(REL_DIR)

# Bounded fuzzing with libFuzzer (clang): every *_fuzz target of the tree, FUZZ_SECONDS each,
# from its seeds in the tree; not part of `make test`.
fuzz: deps
	@tools/install-fuzz-deps.sh
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_FUZZ=ON -DKV_TESTS=OFF -DKV_UNITY=OFF
	cmake --build $(FUZZ_DIR) --target fuzzers -j $(JOBS)
	@tools/run-fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf build
