# Verbs for the CMake build. `make run` converts the bundled sample letter;
# `make test` builds and runs every test, once normally and once under the
# address and undefined-behaviour sanitizers.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all build run test test-release test-asan test-fuzz bench fuzz install clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/quibw32 examples/sample.rtf

test: test-release test-asan test-fuzz

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUIB_SANITIZE=ON $(CMAKE_ARGS)

test-asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# A short run of the fuzzer (libFuzzer with clang) over every pairing.
test-fuzz:
	@if [ -f fuzz/run.sh ]; then bash fuzz/run.sh smoke; fi

# FUZZ_SECONDS=600 make fuzz
fuzz:
	bash fuzz/run.sh long

# Throughput of every pairing on generated and real documents against a plain
# copy and cat, instruction counts and peak memory; figures in bench/RESULTS.md.
bench: build
	bash bench/run.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(or $(PREFIX),/usr/local)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
