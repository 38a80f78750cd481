# Thin over CMake. `make run` installs what the build and the demo need, builds Release and runs the demo;
# `make test` is what CI runs; `make install` and `make deb` install or package the Release build.
JOBS    ?= $(shell nproc)
B       := build
CMAKE   := cmake
PYTHON  := /usr/bin/python3

.PHONY: run run-deps release install deb debug web run-web test-web web-bench test deps check-platform check-layers test-native test-asan windows test-windows \
        bench bench-windows farm-bench fuzz test-fuzz tsan tsan-build test-tsan check-leaks assets check-assets clean

# The show needs a display; without one the first 30 s of it are captured to a video file instead.
# apt's and dpkg's output goes to $(DEPS_LOG), one line a step on the terminal.
DEPS_LOG := $(B)/install-deps.log
run:
	@$(MAKE) --no-print-directory run-deps release
	@if [ -n "$(DISPLAY)$(WAYLAND_DISPLAY)" ]; then ./$(B)/release/app/zelk; else \
	  echo "make run: no display, so the first 30 s of the show go to $(B)/zelk.mp4 (zelk-capture)"; \
	  scripts/install-deps.sh --log $(DEPS_LOG) --capture && \
	  ./$(B)/release/tools/zelk-capture/zelk-capture --seconds 30 $(B)/zelk.mp4; fi

run-deps:
	scripts/install-deps.sh --log $(DEPS_LOG) --run

# The demo and the tools.
release:
	$(CMAKE) -S . -B $(B)/release -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF
	$(CMAKE) --build $(B)/release -j $(JOBS)

# The programs, manual pages, desktop entry, icons and metainfo under $(DESTDIR)$(PREFIX).
PREFIX  ?= /usr/local
DESTDIR ?=
install: release
	DESTDIR=$(DESTDIR) $(CMAKE) --install $(B)/release --prefix $(PREFIX)

# The Debian package of the same files, into $(B)/deb.
deb: release
	cpack --config $(B)/release/CPackConfig.cmake -B $(B)/deb
	@echo "package: $$(ls $(B)/deb/*.deb)"

debug:
	$(CMAKE) -S . -B $(B)/debug -DCMAKE_BUILD_TYPE=Debug -DZELK_WERROR=ON
	$(CMAKE) --build $(B)/debug -j $(JOBS)

# Every stage runs, a failed one included, and the run ends with one summary of them all.
TEST_STAGES := deps check-platform check-layers test-native test-web test-asan test-tsan test-fuzz test-windows
test:
	@scripts/test-stages.sh $(B) "$(MAKE) JOBS=$(JOBS)" $(TEST_STAGES)

deps:
	scripts/install-deps.sh

check-platform:
	scripts/check-platform-tests.sh

check-layers:
	scripts/check-layers.sh

# Each display test starts its own Xvfb and window manager (zelk_test, zelk_display_test).
test-native: debug
	ctest --test-dir $(B)/debug --output-on-failure -j $(JOBS)

test-asan:
	$(CMAKE) -S . -B $(B)/asan -DCMAKE_BUILD_TYPE=Debug -DZELK_WERROR=ON -DZELK_SANITIZE=ON
	$(CMAKE) --build $(B)/asan -j $(JOBS)
	ctest --test-dir $(B)/asan --output-on-failure -j $(JOBS) -L unit

# The show as a web page (platform/web/): Debian's Emscripten builds $(B)/web/ (index.html, .js, .wasm,
# the worker and the sound worklet). The host's packages stay out: pkg-config sees none of them.
# emcc needs Debian's node modules (acorn) on NODE_PATH.
WEB_ENV := NODE_PATH=/usr/share/nodejs PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH=
web:
	$(WEB_ENV) emcmake $(CMAKE) -S . -B $(B)/web-build -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF -DZELK_WERROR=ON \
	  -DZELK_WEB_OUT=$(CURDIR)/$(B)/web
	$(WEB_ENV) $(CMAKE) --build $(B)/web-build -j $(JOBS) --target zelk
	@echo "the page: $(B)/web/index.html (make run-web serves it)"

# The player and the decoder as WebAssembly in node's V8 beside the native Release tools (bench/web_tools_speed.sh).
web-bench: web release
	$(CMAKE) --build $(B)/release -j $(JOBS) --target zss-render jpeg-decode
	bench/web_tools_speed.sh $(or $(BENCH_CPUS),2)

# Serves $(B)/web on localhost with the cross-origin isolation headers the page needs.
run-web: web
	node platform/web/serve.mjs $(B)/web

# The page in headless Chromium beside the native tools' output (platform/web/e2e/web_e2e.sh): the
# dialog's lists, fixed-step frames at 2, 6.5 and 12 s against zelk-capture's, the sound tapped in
# real time against zss-render's render with one beep per typed character, Escape ending it.
test-web: web debug
	platform/web/e2e/web_e2e.sh $(B)/web $(B)/debug/tools/zelk-capture/zelk-capture \
	  $(B)/debug/tools/zss-render/zss-render $(B)/web-e2e

windows:
	$(CMAKE) -S . -B $(B)/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release -DZELK_WERROR=ON \
	  -DZELK_NATIVE_TOOLS=$(CURDIR)/$(B)/debug/tools
	$(CMAKE) --build $(B)/windows -j $(JOBS)
	@echo "zelk.exe: $(B)/windows/app/zelk.exe"

# The Windows tools' output is compared with the native tools' of the debug build.
test-windows: windows
	$(CMAKE) -S . -B $(B)/debug -DCMAKE_BUILD_TYPE=Debug -DZELK_WERROR=ON
	$(CMAKE) --build $(B)/debug -j $(JOBS) --target jpeg-decode zss-render
	ZELK_WINEPREFIX=$(CURDIR)/$(B)/wine/prefix scripts/with-display.sh ctest --test-dir $(B)/windows --output-on-failure -j $(JOBS)

# ThreadSanitizer over every test that starts threads (the display tests all start the render thread,
# the show's e2e runs included); any report fails the run. scripts/tsan.supp names the system libraries'
# own races (Mesa, PulseAudio, fontconfig), never ours. make test runs the threaded unit and display
# tests and, of the show's runs, the one with its music playing.
TSAN_RUN := TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$(CURDIR)/scripts/tsan.supp" \
	    ctest --test-dir $(B)/tsan --output-on-failure -j $(JOBS)
tsan-build:
	$(CMAKE) -S . -B $(B)/tsan -DCMAKE_BUILD_TYPE=Debug -DZELK_WERROR=ON -DZELK_TSAN=ON
	$(CMAKE) --build $(B)/tsan -j $(JOBS)
tsan: tsan-build
	$(TSAN_RUN) -L 'threads|gl|e2e'
test-tsan: tsan-build
	$(TSAN_RUN) -L 'threads|gl'
	$(TSAN_RUN) -R '^zelk_sound_music$$'

# The show under valgrind memcheck (Debug): start, 5 s, Escape; no invalid access, no leak of our own.
check-leaks: debug
	scripts/with-display.sh scripts/check-leaks.sh $(B)/debug/app/zelk $(B)/leaks

# Benchmarks (Release): builds build/bench/bench/*_bench and runs those that need no display in
# BENCH_REPETITIONS rounds, ours and each peer back to back in every round, then prints one table of
# our speed over the peers' (bench/bench_main.h). Pin them to quiet cores with BENCH_CPUS (e.g.
# BENCH_CPUS=14,15). frame_bench needs a display: see its head.
BENCH_CPUS        ?=
BENCH_REPETITIONS ?= 5
BENCH_PROGRAMS    := jpeg_bench player_bench polygonise_bench mixer_bench
bench:
	$(CMAKE) -S . -B $(B)/bench -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF -DZELK_BENCH=ON
	$(CMAKE) --build $(B)/bench -j $(JOBS)
	rm -f $(B)/bench/ratios.txt
	for p in $(BENCH_PROGRAMS); do \
	  $(if $(BENCH_CPUS),taskset -c $(BENCH_CPUS)) $(B)/bench/bench/$$p --benchmark_repetitions=$(BENCH_REPETITIONS) \
	    --benchmark_report_aggregates_only=true --ratios_file=$(B)/bench/ratios.txt || exit 1; \
	done
	@echo
	@cat $(B)/bench/ratios.txt

# The JPEG and player benches of the Windows build under Wine against the same code built natively
# (bench/cross_bench.cpp, bench/wine_bench.py): BENCH_REPETITIONS rounds, pinned like make bench.
WINE_BENCH := $(B)/bench-windows
bench-windows:
	$(CMAKE) -S . -B $(B)/bench -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF -DZELK_BENCH=ON
	$(CMAKE) --build $(B)/bench -j $(JOBS) --target cross_bench
	$(CMAKE) -S . -B $(WINE_BENCH) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DZELK_TESTS=OFF -DZELK_BENCH=ON -DZELK_WERROR=ON
	$(CMAKE) --build $(WINE_BENCH) -j $(JOBS) --target cross_bench
	$(PYTHON) bench/jpeg_corpus.py wine $(WINE_BENCH)/jpeg
	rm -f $(WINE_BENCH)/ratios.txt
	ZELK_WINEPREFIX=$(CURDIR)/$(B)/wine/prefix $(if $(BENCH_CPUS),taskset -c $(BENCH_CPUS)) $(PYTHON) bench/wine_bench.py \
	  $(B)/bench/bench/cross_bench $(WINE_BENCH)/bench/cross_bench.exe $(WINE_BENCH)/jpeg $(BENCH_REPETITIONS) \
	  $(WINE_BENCH)/ratios.txt
	@echo
	@cat $(WINE_BENCH)/ratios.txt

# The whole-process decode, jpeg-decode against djpeg (bench/farm_bench.py): crops of one 8000x6000
# picture at three sizes, 4:2:0 and 4:4:4, FARM_RUNS (11) pairs each; pinned like make bench.
FARM_RUNS ?= 11
farm-bench:
	$(CMAKE) -S . -B $(B)/bench -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF -DZELK_BENCH=ON
	$(CMAKE) --build $(B)/bench -j $(JOBS) --target jpeg-decode
	$(PYTHON) bench/jpeg_corpus.py farm $(B)/bench/farm
	$(if $(BENCH_CPUS),taskset -c $(BENCH_CPUS)) $(PYTHON) bench/farm_bench.py $(B)/bench/tools/jpeg-decode/jpeg-decode \
	  $(B)/bench/farm $(FARM_RUNS)

# libFuzzer targets (clang, ASan + UBSan): each runs FUZZ_SECONDS (30) with FUZZ_WORKERS (1) processes.
FUZZ_SECONDS ?= 30
FUZZ_WORKERS ?= 1
fuzz:
	$(CMAKE) -S . -B $(B)/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_TESTS=OFF -DZELK_FUZZ=ON
	$(CMAKE) --build $(B)/fuzz -j $(JOBS) --target zelk_fuzzers
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_WORKERS=$(FUZZ_WORKERS) scripts/fuzz.sh $(B)/fuzz
# make test's share: each target for 30 s, so that a regression shows.
test-fuzz:
	$(MAKE) fuzz FUZZ_SECONDS=30 FUZZ_WORKERS=1

assets:
	$(PYTHON) tools/assets/make_assets.py

check-assets:
	tools/assets/check_assets.sh

clean:
	rm -rf $(B)
