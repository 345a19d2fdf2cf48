# The two commands of the README: `make demo` runs the system's main job, `make test` the tests.
# Each installs what is missing and builds first.
JOBS ?= $(shell nproc)

.PHONY: all deps build test demo fuzz clean
all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B build/gcc -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
	  -DQUILLORY_WERROR=ON > build-configure.log 2>&1 || (cat build-configure.log; exit 1)
	@rm -f build-configure.log
	@cmake --build build/gcc -j $(JOBS)

test: deps
	@scripts/run-tests

demo: build
	@scripts/demo

fuzz: deps
	@scripts/run-fuzzers 60

clean:
	rm -rf build out
