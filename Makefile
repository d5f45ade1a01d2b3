# make demo | make test | make bench | make fuzz: set up, build, run (wraps CMake).
# Each command installs what it needs first (scripts/setup.sh PURPOSE).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The benchmarks measure an optimised build of their own.
BENCH_BUILD ?= build-release
# The libFuzzer build (clang) and how long each target runs on its seeds.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 10
# Extra seeds for the targets that read whole workbooks (the corpus when it is
# there), how many targets run at once, which ones (default all), and the
# seconds an input may take before it counts as a hang.
FUZZ_SEEDS ?= $(wildcard $(CORPUS))
FUZZ_JOBS ?= 1
FUZZ_TARGETS ?=
FUZZ_TIMEOUT ?= 25
# The corpus check's folder of workbooks other programs wrote.
CORPUS ?= ../shared/corpus

.PHONY: all setup build test demo bench fuzz corpus corpus-update clean setup-demo setup-test setup-bench setup-fuzz

all: build

# Everything: what the tests need includes what the build needs.
setup: setup-test

setup-demo setup-test setup-bench setup-fuzz:
	bash scripts/setup.sh $(@:setup-%=%)

define configure_and_build
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
endef

build: setup-demo
	$(configure_and_build)

test: setup-test
	$(configure_and_build)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The demo builds only what it runs (target `deliverables`); `make test` and
# `make build` build everything, the test programs too.
demo: setup-demo
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target deliverables
	bash examples/run-demo.sh $(BUILD)

bench: setup-bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bash bench/run.sh $(BENCH_BUILD)

fuzz: setup-fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DFUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	FUZZ_SEEDS="$(FUZZ_SEEDS)" FUZZ_JOBS=$(FUZZ_JOBS) FUZZ_TARGETS="$(FUZZ_TARGETS)" FUZZ_TIMEOUT=$(FUZZ_TIMEOUT) \
	  bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The corpus check (a tool, not a test): the engine over every workbook of
# CORPUS, judged by xlrd, npm xlsx and LibreOffice; corpus-update rewrites its
# list of known shortfalls from the run.
corpus corpus-update: setup-test
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target xlsbench xtrahost qevxls
	tools/corpus/corpus.py --build $(BUILD) $(if $(filter corpus-update,$@),--update) $(CORPUS)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)
