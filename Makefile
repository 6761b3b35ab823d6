# Quor build entry points. `make run` builds and starts the client; `make install` installs it
# (PREFIX, default /usr/local; DESTDIR for a staging folder); `make deb` builds its Debian package
# in build/ (quor_<version>_<arch>.deb); `make test` builds with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test through ctest. The test tree
# is built with clang and holds the fuzz targets too, so `make test` and `make fuzz` build it once.
BUILD       ?= build
TEST_BUILD  ?= build-test
BENCH_BUILD ?= build-bench
FUZZ_BUILD  ?= $(TEST_BUILD)
TSAN_BUILD  ?= build-tsan
JOBS        ?= $(shell nproc)
# Tests spend much of their time waiting on peers, displays and timers: twice as many run side by
# side as there are cores.
TEST_JOBS   ?= $(shell echo $$(( $(JOBS) * 2 )))
FUZZ_SECONDS ?= 30
PREFIX      ?= /usr/local
CMAKE_GEN   := -G Ninja
# The sanitizer tree of `make test` and `make fuzz`.
SANITIZE_CONFIG := $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
                   -DQUOR_SANITIZE=ON -DQUOR_FUZZ=ON -DQUOR_BUILD_TESTS=ON
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
# Cache hits across checkouts in other folders (worktrees, a CI clone beside this one): paths
# under the base folder are hashed relative to it, and the folder a compiler runs in is not hashed
# (with debug information ccache would otherwise key every object by it).
export CCACHE_BASEDIR ?= $(abspath $(CURDIR)/..)
export CCACHE_NOHASHDIR ?= 1

.PHONY: all deps build run install deb test bench load fuzz tsan clean

all: build

deps:
	@scripts/deps

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/Quor/bin/quor

# DESTDIR, when given, is a staging folder the files are written under (PREFIX stays what they name).
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip

deb: build
	cd $(BUILD) && cpack -G DEB

test: deps
	@cmake -S . -B $(TEST_BUILD) $(SANITIZE_CONFIG) >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure --timeout 300 -j $(TEST_JOBS)

bench:
	@scripts/deps bench
	@cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUOR_BUILD_TESTS=OFF -DQUOR_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@set -e; for b in $(BENCH_BUILD)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b $(BENCH_ARGS); done

# The load table: quor, the engine alone and the peer clients against bench/blaster.py
# (bench/run-load says what it prints).
load:
	@scripts/deps bench
	@cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUOR_BUILD_TESTS=OFF -DQUOR_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target quor_exe load_engine
	@bench/run-load $(BENCH_BUILD)

fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) $(SANITIZE_CONFIG) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target quor_fuzz_targets
	@scripts/run-fuzz $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

tsan: deps
	@cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUOR_TSAN=ON -DQUOR_BUILD_TESTS=ON >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && ctest --output-on-failure --timeout 600 -j $(JOBS) $(TSAN_ARGS)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)
