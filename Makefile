# The two entry points: `make demo` and `make test`. Everything else is CMake.
BUILD_DIR ?= build
CMAKE ?= cmake
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all demo test bench build configure clean

all: build

configure:
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

build: configure
	$(CMAKE) --build $(BUILD_DIR) --parallel $(JOBS)

# Converts the bundled sample pictures in a copy, so examples/ stays as shipped.
demo: build
	@mkdir -p $(BUILD_DIR)/demo
	@cp examples/BARS3.KRU examples/BARS4.KRU $(BUILD_DIR)/demo/
	@cd $(BUILD_DIR)/demo && for picture in BARS3 BARS4; do \
	  ../torvane $$picture || exit $$?; \
	  printf '\nwrote %s\n' "$(BUILD_DIR)/demo/$$picture.DAT"; \
	done

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

# Whole-process timings against cat, instruction counts and the
# microbenchmark; see bench/run.sh for its settings.
bench: build
	bench/run.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
