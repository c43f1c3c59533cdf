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

# The desktop program is part of every build and test run, so its packages are always installed.
setup:
	@scripts/setup gui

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

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Benchmarks in their own Release build folder, so that test builds never carry them.
BENCH_BUILD ?= build-bench
.PHONY: bench
bench:
	@scripts/setup bench
	@mkdir -p $(BENCH_BUILD) && cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DPARQUETTA_BENCH=ON -DPARQUETTA_GUI=OFF > $(BENCH_BUILD)/configure.log 2>&1 || (cat $(BENCH_BUILD)/configure.log; exit 1)
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target parquetta_bench parquetta-render
	@$(BENCH_BUILD)/parquetta_bench
	@bench/compare $(BENCH_BUILD)

clean:
	rm -rf $(BUILD)
