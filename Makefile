# The commands of the README, and the steps they are made of.
#   make test   install what is missing, build both trees, run every test
#   make demo   install what is missing, build, run tools/demo
#   make bench  install what is missing, build the 64-bit tree, run every
#               benchmark and print the goal table (bench/run)
#   make test-sanitize  the 64-bit tree under ASan and UBSan, every test
#   make fuzz   build the fuzz targets (clang, libFuzzer) and run each for
#               FUZZ_SECONDS (default 60); see docs/TESTING.md
#   make fuzz-imaging  the ICC and row-stream targets for FUZZ_IMAGING_RUNS inputs
JOBS ?= $(shell nproc)
# A test that fails is run again, up to three times in all, so that one
# timing slip on a loaded machine does not fail the whole run; CTest's
# output still names every test that needed a second run, and such a test
# is a fault to mend, not to leave.
CTEST_FLAGS ?= --repeat until-pass:3 --timeout 300

.PHONY: all deps native m32 build test test-native test-m32 demo bench clean test-sanitize fuzz fuzz-imaging

all: build

deps:
	bash scripts/deps.sh

native: deps
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

m32: deps
	cmake --preset m32 >/dev/null
	cmake --build --preset m32 -j $(JOBS)

build: native m32

test-native: native
	ctest --preset native -j $(JOBS) $(CTEST_FLAGS)

test-m32: m32
	ctest --preset m32 -j $(JOBS) $(CTEST_FLAGS)

test: build
	@rc=0; \
	ctest --preset native -j $(JOBS) $(CTEST_FLAGS) || rc=1; \
	ctest --preset m32 -j $(JOBS) $(CTEST_FLAGS) || rc=1; \
	exit $$rc

# The sanitizer tree (build/sanitize): SANITIZE_TESTS passes CTest a
# selection (for example -L unit); by default every test runs.
SANITIZE_TESTS ?=
test-sanitize: deps
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS) $(CTEST_FLAGS) $(SANITIZE_TESTS)

# The fuzz tree (build/fuzz): every target for FUZZ_SECONDS, then its table.
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh build/fuzz

# The imaging fuzz targets (ICC profiles, row-codec streams) for a bounded
# number of inputs from their seed corpus; not part of CI's test run.
FUZZ_IMAGING_RUNS ?= 20000
fuzz-imaging: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target fuzz_icc fuzz_rowdec
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_RUNS=$(FUZZ_IMAGING_RUNS) FUZZ_TARGETS="fuzz_icc fuzz_rowdec" \
	  bash scripts/fuzz.sh build/fuzz

demo: build
	bash tools/demo build/native

bench: native
	bash bench/run build/native/bin

clean:
	rm -rf build
