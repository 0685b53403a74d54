# SPDX-License-Identifier: MIT
# Verbs for the CMake build. `make run` converts the bundled sample letter;
# `make test` installs what the tests need (scripts/install-deps), then builds
# and runs every test, once normally, once under the address and
# undefined-behaviour sanitizers, once with the scalar code, and built for two
# other machines under qemu.
BUILD      ?= build
ASAN_BUILD ?= build-asan
SCALAR_BUILD ?= build-scalar
CROSS_BUILD ?= build-cross
RUN_BUILD  ?= build-run
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
# The interpreter that builds the Python package for `make bench`.
PYTHON     ?= /usr/bin/python3

.PHONY: all build run test test-all deps test-release test-asan test-fuzz test-scalar test-cross bench fuzz install deb clean \
        wasm test-js serve format format-check

all: build

# A build folder is configured once CMake has written its build system there
# (the file below): a configure that stopped half-way leaves a cache without
# it, and that cache is thrown away before the next try, so that the cause
# of the failure, once mended, is not kept in it.
CONFIGURED = $(if $(filter Ninja%,$(CMAKE_GENERATOR)),build.ninja,Makefile)
FORGET_FAILED_CONFIGURE = rm -rf $(@D)/CMakeCache.txt $(@D)/CMakeFiles

$(BUILD)/$(CONFIGURED):
	$(FORGET_FAILED_CONFIGURE)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: $(BUILD)/$(CONFIGURED)
	cmake --build $(BUILD) -j $(JOBS)

# Builds the program quib alone, in a folder of its own without the tests
# (nor GoogleTest), and converts the sample letter to HTML, faithfully. A
# machine without a compiler, CMake or CLI11 gets them first, where it can
# (scripts/install-deps --program).
$(RUN_BUILD)/$(CONFIGURED):
	bash scripts/install-deps --program
	$(FORGET_FAILED_CONFIGURE)
	cmake -S . -B $(RUN_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUIB_TESTS=OFF $(CMAKE_ARGS)

run: $(RUN_BUILD)/$(CONFIGURED)
	cmake --build $(RUN_BUILD) -j $(JOBS) --target quib_batch
	$(RUN_BUILD)/quib examples/sample.rtf

# What the tests need is installed first, then they run.
test: deps
	$(MAKE) test-all

deps:
	bash scripts/install-deps

test-all: test-release test-asan test-fuzz test-scalar test-cross test-js format-check

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/$(CONFIGURED):
	$(FORGET_FAILED_CONFIGURE)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUIB_SANITIZE=ON -DQUIB_TREE_CHECKS=OFF $(CMAKE_ARGS)

test-asan: $(ASAN_BUILD)/$(CONFIGURED)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The scalar twins of the vector code, on this machine.
$(SCALAR_BUILD)/$(CONFIGURED):
	$(FORGET_FAILED_CONFIGURE)
	cmake -S . -B $(SCALAR_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUIB_SIMD=OFF -DQUIB_TREE_CHECKS=OFF $(CMAKE_ARGS)

test-scalar: $(SCALAR_BUILD)/$(CONFIGURED)
	cmake --build $(SCALAR_BUILD) -j $(JOBS)
	cd $(SCALAR_BUILD) && ctest --output-on-failure -j $(JOBS)

# The real documents that the build in $(BUILD) was configured with.
CORPUS_DIR = $$(sed -n 's/^QUIB_CORPUS_DIR:PATH=//p' $(BUILD)/CMakeCache.txt)

# The program and the unit tests built for aarch64 and s390x (big-endian),
# run under qemu and compared with the build of this machine.
test-cross: build
	JOBS=$(JOBS) CMAKE_ARGS="$(CMAKE_ARGS)" QUIB_CORPUS_DIR="$(CORPUS_DIR)" \
	  bash tests/cross/run.sh $(BUILD) $(CROSS_BUILD)

# A short run of the fuzzer (libFuzzer with clang) over every pairing.
test-fuzz:
	@if [ -f fuzz/run.sh ]; then bash fuzz/run.sh smoke; fi

# FUZZ_SECONDS=600 make fuzz
fuzz:
	bash fuzz/run.sh long

# Throughput of every pairing on generated and real documents against a plain
# copy and cat, instruction counts and peak memory (figures in
# bench/RESULTS.md); then the WebAssembly build against the program, and the
# Python package on many small documents.
bench: build wasm
	bash bench/run.sh $(BUILD)
	bash bench/markdown_speed.sh $(BUILD)
	$(PYTHON) bench/markdown_check.py --quib $(BUILD)/quib --structure ../shared/tools/structure.py "$(CORPUS_DIR)"
	node bench/wasm_bench.mjs $(BUILD) $(WASM_BUILD)/js
	$(PYTHON) bench/python_bench.py $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(or $(PREFIX),/usr/local)

# The WebAssembly module with Emscripten, with and without SIMD: the npm
# package in $(WASM_BUILD)/js and the web page in $(WASM_BUILD)/web.
WASM_BUILD ?= build-wasm
EMSCRIPTEN_ENV = NODE_PATH=/usr/share/nodejs
PORT ?= 8080

$(WASM_BUILD)/$(CONFIGURED):
	$(FORGET_FAILED_CONFIGURE)
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WASM_BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

wasm: $(WASM_BUILD)/$(CONFIGURED)
	$(EMSCRIPTEN_ENV) cmake --build $(WASM_BUILD) -j $(JOBS)

# The package's tests under Node, then the page in headless Chromium, both
# against the native programs' bytes (quibw32's exact ones, quib's faithful
# ones), on the corpus that the build was given and the bench documents.
test-js: build wasm
	QUIB_EXE=$(abspath $(BUILD))/quibw32 QUIB_BATCH=$(abspath $(BUILD))/quib QUIB_JS=$(abspath $(WASM_BUILD))/js \
	  QUIB_WEB=$(abspath $(WASM_BUILD))/web \
	  QUIB_CORPUS_DIR="$(CORPUS_DIR)" \
	  node --test js/test/*.test.mjs

# The page at http://127.0.0.1:$(PORT)/, on this machine only.
serve: wasm
	python3 -m http.server $(PORT) --bind 127.0.0.1 --directory $(WASM_BUILD)/web
# The C++ sources in the committed style (.clang-format), with Debian's
# clang-format: `make format` rewrites them, `make format-check` only reports.
CLANG_FORMAT ?= clang-format
FORMAT_FILES  = $(shell git ls-files '*.cpp' '*.h')

format:
	$(CLANG_FORMAT) -i $(FORMAT_FILES)

format-check:
	$(CLANG_FORMAT) --dry-run -Werror $(FORMAT_FILES)

# Debian packages quib and libquib-dev, into $(BUILD)/packages.
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(SCALAR_BUILD) $(CROSS_BUILD) $(RUN_BUILD) $(WASM_BUILD) build-python
