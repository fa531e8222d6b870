# make run    - install what is missing, build, and start the bundled game
# make test   - install what is missing, build with the sanitizers, run every test
#               but the long runs
# make soak   - the same build; the long runs (CTest label soak)
# make bench  - build and run the benchmarks
# make fuzz   - run the fuzz targets for longer (FUZZ_SECONDS each, default 600;
#               FUZZ_JOBS targets at once, default 1)
JOBS ?= $(shell nproc)
# One test entry more than cores: the window entries spend much of their time
# waiting on their X servers and on typed keys, and another entry fills it
# (on two cores the suite takes a seventh less time).
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 1 )))
BUILD ?= build
TEST_BUILD ?= build-test
BENCH_BUILD ?= build-bench
CMAKE_FLAGS ?=

.PHONY: all setup build run test test-build soak bench fuzz clean

all: build

setup:
	@tools/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	tools/run.sh $(BUILD)

test-build: setup
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build $(TEST_BUILD) -j $(JOBS)

test: test-build
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 600 -LE soak

soak: test-build
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) -L soak

bench: setup
	@tools/setup.sh tools/bench-packages.txt
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF -DVANTREL_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	tools/bench.sh $(BENCH_BUILD)

fuzz: setup
	tools/fuzz.sh long

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD) build-fuzz
