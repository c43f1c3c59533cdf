# SPDX-License-Identifier: MIT
# Front door for building, running and testing. Every target that builds first installs what is
# missing (scripts/setup) and configures build/ when needed.
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=

ifeq ($(CI),true)
CMAKE_FLAGS += -DPARQUETTA_WERROR=ON
endif

.PHONY: all setup configure build run test clean

all: build

# The desktop program is part of every build and test run, so its packages are always installed,
# and so is clang for the fuzz targets that make test runs. A test run also installs the readers
# and hosts that the tests use (Blender among them) and the static archives of the Blender add-on's
# own module before it configures, since the configure step registers the tests that they run.
SETUP_GROUPS = gui fuzz
setup:
	@scripts/setup $(SETUP_GROUPS)

configure: setup
	@mkdir -p $(BUILD) && cmake -S . -B $(BUILD) $(CMAKE_FLAGS) > $(BUILD)/configure.log 2>&1 || (cat $(BUILD)/configure.log; exit 1)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display: rendering the default pattern with parquetta-render to $(CURDIR)/Untitled.bmp instead."; \
	  $(BUILD)/parquetta-render -o Untitled.bmp; \
	else \
	  $(BUILD)/parquetta; \
	fi

test: SETUP_GROUPS += test static
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-sanitize fuzz-check

# The whole suite again with AddressSanitizer, UBSan and LeakSanitizer, the real binaries that the
# tests start included. Any finding ends the process with status 86, which no test expects, so it
# fails the run. Leak suppressions name third-party libraries only.
SANITIZE_BUILD ?= build-asan
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:exitcode=86:fast_unwind_on_malloc=0:check_initialization_order=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=86 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0:exitcode=86
.PHONY: test-sanitize
test-sanitize: setup
	@mkdir -p $(SANITIZE_BUILD) && cmake -S . -B $(SANITIZE_BUILD) -DPARQUETTA_SANITIZE=ON > $(SANITIZE_BUILD)/configure.log 2>&1 || (cat $(SANITIZE_BUILD)/configure.log; exit 1)
	@$(SANITIZER_ENV) cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# libFuzzer targets, built with clang in their own folder. fuzz-check (part of make test) replays
# every saved fault and runs each target briefly; make fuzz runs each for FUZZ_SECONDS.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_CHECK_SECONDS ?= 20
FUZZ_TARGETS = fuzz_dialog fuzz_render_options fuzz_resampler fuzz_bmp_writer fuzz_png_encoder
.PHONY: fuzz fuzz-build fuzz-check
fuzz-build: setup
	@mkdir -p $(FUZZ_BUILD) && CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DPARQUETTA_FUZZ=ON -DPARQUETTA_GUI=OFF > $(FUZZ_BUILD)/configure.log 2>&1 || (cat $(FUZZ_BUILD)/configure.log; exit 1)
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)

fuzz-check: fuzz-build
	@$(SANITIZER_ENV) fuzz/run $(FUZZ_BUILD) $(FUZZ_CHECK_SECONDS) $(FUZZ_TARGETS)

fuzz: fuzz-build
	@$(SANITIZER_ENV) fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Benchmarks in their own Release build folder, so that test builds never carry them.
BENCH_BUILD ?= build-bench
.PHONY: bench
bench:
	@scripts/setup bench
	@mkdir -p $(BENCH_BUILD) && cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DPARQUETTA_BENCH=ON -DPARQUETTA_GUI=OFF > $(BENCH_BUILD)/configure.log 2>&1 || (cat $(BENCH_BUILD)/configure.log; exit 1)
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target parquetta_bench parquetta-render
	@$(BENCH_BUILD)/parquetta_bench
	@bench/compare $(BENCH_BUILD)

# The Debian packages: dpkg-buildpackage -us -uc -b in a copy of the tree under $(BUILD)/deb (so
# that nothing is written beside the checkout), then lintian; the .deb files stay in $(BUILD)/deb
# with lintian's report, lintian.txt.
.PHONY: deb
deb:
	@scripts/setup gui deb
	@scripts/make-deb $(BUILD)

clean:
	rm -rf $(BUILD)
