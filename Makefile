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

setup:
	@scripts/setup

configure: setup
	@mkdir -p $(BUILD) && cmake -S . -B $(BUILD) $(CMAKE_FLAGS) > $(BUILD)/configure.log 2>&1 || (cat $(BUILD)/configure.log; exit 1)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/parquetta-render -o Untitled.bmp && echo "Rendered the default pattern to $(CURDIR)/Untitled.bmp"

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
