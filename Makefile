# The two commands of the README, and the steps they are made of.
#   make test   install what is missing, build both trees, run every test
#   make demo   install what is missing, build, run tools/demo
JOBS ?= $(shell nproc)

.PHONY: all deps native m32 build test test-native test-m32 demo clean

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
	ctest --preset native -j $(JOBS)

test-m32: m32
	ctest --preset m32 -j $(JOBS)

test: build
	@rc=0; \
	ctest --preset native -j $(JOBS) || rc=1; \
	ctest --preset m32 -j $(JOBS) || rc=1; \
	exit $$rc

demo: native
	bash tools/demo build/native

clean:
	rm -rf build
