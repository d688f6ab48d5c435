# The two set-up commands: `make test` and `make demo`. Everything else here serves them.
SHELL := /bin/bash
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
# Warnings are errors in CI (CI=true) and for anyone who asks for it.
WERROR ?= $(if $(CI),ON,OFF)

CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILVO_WERROR=$(WERROR)

.PHONY: all deps configure build test test-asan package package-check demo bench fuzz format clean \
        screenshots

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The whole suite, the Debian packages, then the toolkit-free tests once more under ASan and
# UBSan.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300
	$(MAKE) --no-print-directory package-check
	$(MAKE) --no-print-directory test-asan

# The Debian packages quilvo, quilvo-dev and quilvo-dbgsym in $(BUILD)/packages (CPack).
package: build
	rm -rf $(BUILD)/packages
	cd $(BUILD) && cpack -G DEB

# The packages checked: lintian, installed into a throwaway root, run, purged.
package-check: package
	bash scripts/package-check.sh $(BUILD)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug \
	  -DQUILVO_SANITIZE=ON -DQUILVO_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 -LE needs_qt

demo: build
	bash demo/run-demo.sh $(BUILD)

bench: build
	$(BUILD)/bench/bench_control_file
	bash bench/download_vs_curl.sh $(BUILD)
	$(BUILD)/bench/bench_packtools
	$(BUILD)/bench/bench_checksum
	$(BUILD)/bench/bench_version_check
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/bench_text_panes
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/bench_host_responsiveness
	bash bench/bench_update_run.sh $(BUILD)
	bash bench/bench_noop_checks.sh $(BUILD)
	bash bench/bench_delayed_link.sh $(BUILD)

# libFuzzer builds of the fuzz targets (clang), the libraries under them instrumented for
# coverage and built with ASan and UBSan; run one with e.g.
#   mkdir -p /tmp/corpus && build-fuzz/fuzz/fuzz_control_file /tmp/corpus fuzz/corpus/control_file
# (libFuzzer writes new inputs into the first folder it is given)
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_FLAGS) -DQUILVO_BUILD_FUZZ=ON \
	  -DQUILVO_BUILD_TESTS=OFF -DQUILVO_BUILD_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS)

# Every window of the engine rendered off screen into docs/screenshots/ (shown in README.md),
# and the host's window as the demo leaves it. This is the only target that writes into docs/:
# `make demo` keeps its pictures in demo/run/pictures/.
screenshots: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/src/ui_qt/quilvo_screenshots docs/screenshots tests/data/rtf
	QT_QPA_PLATFORM=offscreen $(BUILD)/src/wizard/quilvo_wizard_screenshots docs/screenshots
	bash demo/run-demo.sh $(BUILD)
	cp demo/run/pictures/host-update.png demo/run/pictures/host-log.png docs/screenshots/

format:
	find src tests bench fuzz tools demo -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
