# The two entry points: `make demo` and `make test`. Everything else is CMake.
BUILD_DIR ?= build
CMAKE ?= cmake
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all demo readme-images test test-sanitize fuzz bench install build configure clean

all: build

configure:
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

build: configure
	$(CMAKE) --build $(BUILD_DIR) --parallel $(JOBS)

# Converts the bundled sample pictures in a copy, so examples/ stays as
# shipped, and draws the pages of both the pictures and the results as PNG.
demo: build
	@mkdir -p $(BUILD_DIR)/demo
	@cp examples/BARS3.KRU examples/BARS4.KRU $(BUILD_DIR)/demo/
	@cd $(BUILD_DIR)/demo && for picture in BARS3 BARS4; do \
	  ../torvane $$picture || exit $$?; \
	  printf '\nwrote %s\n' "$(BUILD_DIR)/demo/$$picture.DAT"; \
	done
	@cd $(BUILD_DIR)/demo && rm -f *.png && ../torvane-png BARS3.KRU BARS3.DAT BARS4.KRU BARS4.DAT
	@for png in $(BUILD_DIR)/demo/*.png; do echo "drew $$png"; done

# The pictures in README.md: page 2 of the four-plane sample and its .DAT.
readme-images: demo
	@mkdir -p docs
	cp $(BUILD_DIR)/demo/BARS4.KRU-2.png $(BUILD_DIR)/demo/BARS4.DAT-2.png docs/

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

# The whole suite with AddressSanitizer and UndefinedBehaviorSanitizer, the
# end-to-end tests running the sanitized binary. A sanitizer report exits
# with 86, a status torvane never has, so no test can take it for its own.
SANITIZE_DIR ?= build-sanitize
test-sanitize:
	$(CMAKE) -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_SANITIZE=ON
	$(CMAKE) --build $(SANITIZE_DIR) --parallel $(JOBS)
	cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=1:exitcode=86 \
	  UBSAN_OPTIONS=print_stacktrace=1:exitcode=86 ctest --output-on-failure --parallel $(JOBS)

# The fuzzer, built with clang, for FUZZ_SECONDS; see fuzz/run.sh.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	$(CMAKE) -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTORVANE_FUZZ=ON -DBUILD_TESTING=OFF
	$(CMAKE) --build $(FUZZ_DIR) --parallel $(JOBS) --target convert_fuzz png_fuzz make_seeds
	fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# Installs torvane, torvane-png and their manual pages under PREFIX.
PREFIX ?= /usr/local
install: build
	$(CMAKE) --install $(BUILD_DIR) --prefix $(PREFIX)

# Whole-process timings against cat, instruction counts and the
# microbenchmark; see bench/run.sh for its settings.
bench: build
	bench/run.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR)
