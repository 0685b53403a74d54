# Verbs for the CMake build. `make run` converts the bundled sample letter;
# `make test` builds and runs every test, once normally and once under the
# address and undefined-behaviour sanitizers.
BUILD      ?= build
ASAN_BUILD ?= build-asan
RUN_BUILD  ?= build-run
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all build run test test-release test-asan test-fuzz bench fuzz install deb clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Builds the program alone, in a folder of its own without the tests (nor
# GoogleTest), and runs it.
$(RUN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(RUN_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUIB_TESTS=OFF $(CMAKE_ARGS)

run: $(RUN_BUILD)/CMakeCache.txt
	cmake --build $(RUN_BUILD) -j $(JOBS) --target quibw32
	$(RUN_BUILD)/quibw32 examples/sample.rtf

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

# Throughput of every pairing against cat, instruction counts and peak memory.
bench: build
	bash bench/run.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(or $(PREFIX),/usr/local)

# Debian packages quib and libquib-dev, into $(BUILD)/packages.
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RUN_BUILD)
