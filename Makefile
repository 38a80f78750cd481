# Thin over CMake. `make run` builds Release and runs the demo; `make test` is what CI runs.
JOBS    ?= $(shell nproc)
B       := build
CMAKE   := cmake
PYTHON  := /usr/bin/python3

.PHONY: run release debug test deps check-platform check-layers test-native test-asan windows test-windows bench fuzz tsan check-leaks assets check-assets clean

# Without a display to show it on, the show is captured to a video file instead.
run: release
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then ./$(B)/release/app/zelk; else \
	  echo "make run: no display, so the first 30 s of the show go to $(B)/zelk.mp4 (zelk-capture)"; \
	  $(CMAKE) --build $(B)/release -j $(JOBS) --target zelk-capture >/dev/null && ./$(B)/release/tools/zelk-capture/zelk-capture --seconds 30 $(B)/zelk.mp4; fi

release:
	$(CMAKE) -S . -B $(B)/release -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF
	$(CMAKE) --build $(B)/release -j $(JOBS) --target zelk

debug:
	$(CMAKE) -S . -B $(B)/debug -DCMAKE_BUILD_TYPE=Debug -DZELK_WERROR=ON
	$(CMAKE) --build $(B)/debug -j $(JOBS)

test: deps check-platform check-layers test-native test-asan test-windows

deps:
	scripts/install-deps.sh

check-platform:
	scripts/check-platform-tests.sh

check-layers:
	scripts/check-layers.sh

# Display tests get their own Xvfb and window manager from scripts/with-display.sh.
test-native: debug
	scripts/with-display.sh ctest --test-dir $(B)/debug --output-on-failure -j $(JOBS)

test-asan:
	$(CMAKE) -S . -B $(B)/asan -DCMAKE_BUILD_TYPE=Debug -DZELK_WERROR=ON -DZELK_SANITIZE=ON
	$(CMAKE) --build $(B)/asan -j $(JOBS)
	ctest --test-dir $(B)/asan --output-on-failure -j $(JOBS) -L unit

windows:
	$(CMAKE) -S . -B $(B)/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release -DZELK_WERROR=ON
	$(CMAKE) --build $(B)/windows -j $(JOBS)
	@echo "zelk.exe: $(B)/windows/app/zelk.exe"

test-windows: windows
	ZELK_WINEPREFIX=$(CURDIR)/$(B)/wine/prefix scripts/with-display.sh ctest --test-dir $(B)/windows --output-on-failure -j $(JOBS)

# ThreadSanitizer over every test that starts threads (the display tests all start the render thread,
# the show's e2e runs included); any report fails the run. scripts/tsan.supp names what is Mesa's own.
tsan:
	$(CMAKE) -S . -B $(B)/tsan -DCMAKE_BUILD_TYPE=Debug -DZELK_WERROR=ON -DZELK_TSAN=ON
	$(CMAKE) --build $(B)/tsan -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$(CURDIR)/scripts/tsan.supp" \
	  scripts/with-display.sh ctest --test-dir $(B)/tsan --output-on-failure -j $(JOBS) -L 'threads|gl|e2e'

# The show under valgrind memcheck (Debug): start, 5 s, Escape; no invalid access, no leak of our own.
check-leaks: debug
	scripts/with-display.sh scripts/check-leaks.sh $(B)/debug/app/zelk $(B)/leaks

# Benchmarks (Release): build/bench/bench/*_bench.
bench:
	$(CMAKE) -S . -B $(B)/bench -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF -DZELK_BENCH=ON
	$(CMAKE) --build $(B)/bench -j $(JOBS)

# libFuzzer targets (clang, ASan + UBSan): each runs FUZZ_SECONDS (30) with FUZZ_WORKERS (1) processes.
FUZZ_SECONDS ?= 30
FUZZ_WORKERS ?= 1
fuzz:
	$(CMAKE) -S . -B $(B)/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_TESTS=OFF -DZELK_FUZZ=ON
	$(CMAKE) --build $(B)/fuzz -j $(JOBS) --target zelk_fuzzers
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_WORKERS=$(FUZZ_WORKERS) scripts/fuzz.sh $(B)/fuzz

assets:
	$(PYTHON) tools/assets/make_assets.py

check-assets:
	tools/assets/check_assets.sh

clean:
	rm -rf $(B)
