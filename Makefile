# Verbs for the CMake build. `make run` converts the bundled sample letter;
# `make test` builds and runs every test, once normally, once under the
# address and undefined-behaviour sanitizers, once with the scalar code, and
# built for two other machines under qemu.
BUILD      ?= build
ASAN_BUILD ?= build-asan
SCALAR_BUILD ?= build-scalar
CROSS_BUILD ?= build-cross
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all build run test test-release test-asan test-fuzz test-scalar test-cross bench fuzz install clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/quibw32 examples/sample.rtf

test: test-release test-asan test-fuzz test-scalar test-cross

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUIB_SANITIZE=ON $(CMAKE_ARGS)

test-asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The scalar twins of the vector code, on this machine.
$(SCALAR_BUILD)/CMakeCache.txt:
	cmake -S . -B $(SCALAR_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUIB_SIMD=OFF $(CMAKE_ARGS)

test-scalar: $(SCALAR_BUILD)/CMakeCache.txt
	cmake --build $(SCALAR_BUILD) -j $(JOBS)
	cd $(SCALAR_BUILD) && ctest --output-on-failure -j $(JOBS)

# The program and the unit tests built for aarch64 and s390x (big-endian),
# run under qemu and compared with the build of this machine.
test-cross: build
	JOBS=$(JOBS) CMAKE_ARGS="$(CMAKE_ARGS)" bash tests/cross/run.sh $(BUILD) $(CROSS_BUILD)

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

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(SCALAR_BUILD) $(CROSS_BUILD)
