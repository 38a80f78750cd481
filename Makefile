# Thin over CMake. `make run` installs what the build and the demo need, builds Release and runs the demo;
# `make test` is what CI runs.
JOBS    ?= $(shell nproc)
B       := build
CMAKE   := cmake
PYTHON  := /usr/bin/python3

.PHONY: run run-deps release debug test deps check-platform test-native test-asan test-tsan windows test-windows bench \
        assets check-assets clean

# The show needs a display; without one it says how to get one instead of failing later.
run:
	$(if $(DISPLAY)$(WAYLAND_DISPLAY),,$(error make run needs a display; without one: scripts/with-display.sh make run))
	@$(MAKE) --no-print-directory run-deps release
	./$(B)/release/app/zelk

run-deps:
	scripts/install-deps.sh --run

release:
	$(CMAKE) -S . -B $(B)/release -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF
	$(CMAKE) --build $(B)/release -j $(JOBS) --target zelk

debug:
	$(CMAKE) -S . -B $(B)/debug -DCMAKE_BUILD_TYPE=Debug -DZELK_WERROR=ON
	$(CMAKE) --build $(B)/debug -j $(JOBS)

test: deps check-platform test-native test-asan test-windows

deps:
	scripts/install-deps.sh

check-platform:
	scripts/check-platform-tests.sh

# Each display test starts its own Xvfb and window manager (zelk_test, zelk_display_test).
test-native: debug
	ctest --test-dir $(B)/debug --output-on-failure -j $(JOBS)

test-asan:
	$(CMAKE) -S . -B $(B)/asan -DCMAKE_BUILD_TYPE=Debug -DZELK_WERROR=ON -DZELK_SANITIZE=ON
	$(CMAKE) --build $(B)/asan -j $(JOBS)
	ctest --test-dir $(B)/asan --output-on-failure -j $(JOBS) -L unit

# The render-window and frame tests under ThreadSanitizer (not part of `make test`).
test-tsan:
	$(CMAKE) -S . -B $(B)/tsan -DCMAKE_BUILD_TYPE=Debug -DZELK_WERROR=ON -DZELK_SANITIZE_THREAD=ON
	$(CMAKE) --build $(B)/tsan -j $(JOBS) --target z3d_render_window_test effect_frame_test window_test
	ctest --test-dir $(B)/tsan --output-on-failure -j $(JOBS) -R '^(z3d_render_window_test|effect_frame_test|window_test)$$'

windows:
	$(CMAKE) -S . -B $(B)/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release -DZELK_WERROR=ON
	$(CMAKE) --build $(B)/windows -j $(JOBS)
	@echo "zelk.exe: $(B)/windows/app/zelk.exe"

test-windows: windows
	ZELK_WINEPREFIX=$(CURDIR)/$(B)/wine/prefix scripts/with-display.sh ctest --test-dir $(B)/windows --output-on-failure -j $(JOBS)

# Benchmarks (Release): build/bench/bench/*_bench.
bench:
	$(CMAKE) -S . -B $(B)/bench -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF -DZELK_BENCH=ON
	$(CMAKE) --build $(B)/bench -j $(JOBS)

assets:
	$(PYTHON) tools/assets/make_assets.py

check-assets:
	tools/assets/check_assets.sh

clean:
	rm -rf $(B)
