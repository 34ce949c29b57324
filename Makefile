# Two commands: `make run` and `make test`. Both install the missing Debian
# packages first (scripts/install-deps.sh, with sudo when not root).
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=

.PHONY: run test deps check build build-asan build-fuzz test-plain test-asan fuzz clean

run: build
	$(BUILD)/src/vocantra

test: deps
	@$(MAKE) --no-print-directory check
	@$(MAKE) --no-print-directory test-plain
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory fuzz

deps:
	@scripts/install-deps.sh

# The house rules: one style, layers that never point up.
check:
	scripts/check-format.sh
	scripts/check-layers.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOCANTRA_SANITIZE=ON -DVOCANTRA_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

build-fuzz:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOCANTRA_FUZZ=ON \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

test-plain: build
	scripts/run-tests.sh $(BUILD) $(JOBS)

test-asan: build-asan
	scripts/run-tests.sh $(ASAN_BUILD) $(JOBS)

fuzz: build-fuzz
	scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
