# The two commands of the README: `make demo` runs the system's main job, `make test` the tests.
# Each installs what is missing and builds first.
JOBS ?= $(shell nproc)

.PHONY: all deps build test tsan fuzz demo clean
all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B build/gcc -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
	  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" \
	  -DQUILLORY_WERROR=ON > build-configure.log 2>&1 || (cat build-configure.log; exit 1)
	@rm -f build-configure.log
	@cmake --build build/gcc -j $(JOBS)

test: deps
	@scripts/run-tests

# The thread-heavy tests under ThreadSanitizer (build/tsan); not part of `make test`.
tsan: deps
	@scripts/run-tsan

# Every fuzz target for five minutes (CI gives each 30 seconds after the tests).
fuzz: deps
	@scripts/run-fuzzers 300

demo: build
	@scripts/demo

clean:
	rm -rf build out
