# The two entry points: `make demo` and `make test`. Everything else is CMake.
# Each target first installs the Debian packages its build needs and lacks
# (tools/install-deps); a machine that has them all touches no network.
BUILD_DIR ?= build
CMAKE ?= cmake
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The package group of tools/install-deps that the goal needs; the goals
# below set their own, and their prerequisites inherit it.
DEPS ?= demo
# Whether the build holds the tests; make demo and make install leave them out.
TESTING ?= ON

.PHONY: all deps demo readme-images po test abi-baseline test-sanitize fuzz bench deb autopkgtest \
  web test-web web-test-deps npm npm-deps test-npm windows test-windows install uninstall build configure clean

all: build

deps:
	@tools/install-deps $(DEPS)

configure: deps
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=$(TESTING)

build: configure
	$(CMAKE) --build $(BUILD_DIR) --parallel $(JOBS)

# Builds the two programs alone, and korugen, which writes the samples;
# converts the bundled sample pictures in a copy, so examples/ stays as
# shipped, and draws the pages of both the
# pictures and the results as PNG. Quiet: the configure and build output go
# to a log, shown only when they fail, and torvane's progress lines are
# dropped; what is left names the files written and where to look.
DEMO_DIR = $(BUILD_DIR)/demo
DEMO_LOG = $(BUILD_DIR)/demo-build.log
demo: deps
	@mkdir -p $(BUILD_DIR)
	@{ $(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF && \
	   $(CMAKE) --build $(BUILD_DIR) --parallel $(JOBS) --target programs; } >$(DEMO_LOG) 2>&1 || \
	  { cat $(DEMO_LOG); echo "make demo: the build failed (log: $(DEMO_LOG))"; exit 1; }
	@if [ ! -x $(BUILD_DIR)/torvane-png ]; then \
	  echo "torvane-png was not built (it needs libpng-dev): nothing drawn"; exit 1; fi
	@echo "built    $(BUILD_DIR)/torvane, $(BUILD_DIR)/torvane-png and $(BUILD_DIR)/korugen"
	@mkdir -p $(DEMO_DIR) && rm -f $(DEMO_DIR)/*.png
	@cp examples/BARS3.KRU examples/BARS4.KRU $(DEMO_DIR)/
	@cd $(DEMO_DIR) && for picture in BARS3 BARS4; do \
	  out=$$(../torvane $$picture) || { printf '%s\n' "$$out"; exit 1; }; \
	done
	@echo "wrote    $(DEMO_DIR)/BARS3.DAT and $(DEMO_DIR)/BARS4.DAT"
	@cd $(DEMO_DIR) && ../torvane-png BARS3.KRU BARS3.DAT BARS4.KRU BARS4.DAT
	@echo "drew     every page of both pictures and both .DAT files:" \
	  "$$(cd $(DEMO_DIR) && ls *.png | wc -l) PNG files in $(DEMO_DIR)/"
	@echo "look at  $(DEMO_DIR)/BARS4.KRU-2.png beside $(DEMO_DIR)/BARS4.DAT-2.png:"
	@echo "         each colour band became a texture of its own"

# The pictures in README.md: page 2 of the four-plane sample and its .DAT.
readme-images: demo
	@mkdir -p docs
	cp $(BUILD_DIR)/demo/BARS4.KRU-2.png $(BUILD_DIR)/demo/BARS4.DAT-2.png docs/

# Extracts the texts that users read (po/POTFILES.in) into po/torvane.pot
# and merges them into each po/LANG.po, for translators; see po/CMakeLists.txt.
po: DEPS = package
po: configure
	$(CMAKE) --build $(BUILD_DIR) --target po

# A build that registers no test fails here instead of passing.
test: DEPS = test glycin
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --no-tests=error --parallel $(JOBS)

# Records the shared library's ABI as it is now in abi/libtorvane.abi, the
# baseline that the tests compare it against: only on purpose, for calls
# added, or with a new SONAME.
abi-baseline: DEPS = test
abi-baseline: deps
	abi/dump.sh . $(BUILD_DIR)/abi/build abi/libtorvane.abi

# The whole suite with AddressSanitizer and UndefinedBehaviorSanitizer, the
# end-to-end tests running the sanitized binary. A sanitizer report exits
# with 86, a status torvane never has, so no test can take it for its own.
# An allocation too large to be had returns null, as it does without ASan,
# so that the tests of running out of memory see what users would.
SANITIZE_DIR ?= build-sanitize
test-sanitize: DEPS = sanitize
test-sanitize: deps
	$(CMAKE) -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_SANITIZE=ON
	$(CMAKE) --build $(SANITIZE_DIR) --parallel $(JOBS)
	cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=1:exitcode=86:allocator_may_return_null=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:exitcode=86 ctest --output-on-failure --no-tests=error \
	  --parallel $(JOBS)

# The fuzzers, built with clang, each for FUZZ_SECONDS or half as long;
# see fuzz/run.sh.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: DEPS = fuzz
fuzz: deps
	$(CMAKE) -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTORVANE_FUZZ=ON -DBUILD_TESTING=OFF
	$(CMAKE) --build $(FUZZ_DIR) --parallel $(JOBS) --target fuzzers
	fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# The Debian packages (both programs and their manual pages; the image
# viewers' loader), built from a copy of the committed tree with the test
# suite running during the build, then checked with lintian. The .deb files
# land in $(DEB_DIR).
# DEB_BUILD_OPTIONS=nocheck builds them without the tests, under the
# nocheck build profile too, so that their build dependencies are not asked for.
DEB_DIR ?= build-deb
# Where the release has no glycin 1 (Debian 12, unstable), the build
# profile pkg.torvane.noglycin leaves out the 1+ loader's package and what
# it is built with; where it has no glycin 2 (Debian 12 and 13),
# pkg.torvane.noglycin2 the 2+ loader's.
comma := ,
DEB_PROFILE_LIST = $(if $(filter nocheck,$(DEB_BUILD_OPTIONS)),nocheck) \
  $(if $(shell TORVANE_DEBIAN_RELEASE= tools/install-deps --list glycin_build),,pkg.torvane.noglycin) \
  $(if $(shell TORVANE_DEBIAN_RELEASE= tools/install-deps --list glycin2_build),,pkg.torvane.noglycin2)
DEB_PROFILES = $(if $(strip $(DEB_PROFILE_LIST)),-P$(subst $(eval) ,$(comma),$(strip $(DEB_PROFILE_LIST))))
# The packages are built with Debian's own tools alone: a python3, a
# compiler or a CMake from elsewhere on PATH (pyenv's shims, /usr/local)
# would build them with what the packages never depend on, and pybuild
# would look for its modules in a Python that lacks them.
DEB_PATH = /usr/sbin:/usr/bin:/sbin:/bin
deb: DEPS = deb
deb: deps
	rm -rf $(DEB_DIR) && mkdir -p $(DEB_DIR)/torvane
	if git rev-parse --git-dir >/dev/null 2>&1; then git archive HEAD | tar -x -C $(DEB_DIR)/torvane; \
	else tar -c --exclude='./build*' . | tar -x -C $(DEB_DIR)/torvane; fi
	cd $(DEB_DIR)/torvane && env PATH=$(DEB_PATH) dpkg-buildpackage -us -uc -b $(DEB_PROFILES)
	lintian --fail-on error,warning $(DEB_DIR)/*.deb
	@ls $(DEB_DIR)/*.deb

# The package's own test (debian/tests): the end-to-end tests on the
# installed programs, run by autopkgtest in a clean root of this system's
# Debian release (tools/run-autopkgtest) that it throws away after, never
# on this system. As root, after make deb.
autopkgtest: DEPS = autopkgtest
autopkgtest: deps
	tools/run-autopkgtest $(DEB_DIR)

# The web page: $(WEB_DIR)/torvane.html, one file with the core compiled to
# WebAssembly inside it, and $(WEB_DIR)/app/, the same page as an app to
# install, for a static host (src/web/CMakeLists.txt). No browser is
# needed. emscripten's tools need Debian's acorn module, where a Node.js
# from elsewhere does not look.
WEB_DIR ?= build-web
web: DEPS = web
web: deps
	NODE_PATH=/usr/share/nodejs emcmake $(CMAKE) -S src/web -B $(WEB_DIR) -DCMAKE_BUILD_TYPE=Release
	NODE_PATH=/usr/share/nodejs $(CMAKE) --build $(WEB_DIR) --parallel $(JOBS)

# The page and the installed app in headless Chromium against torvane's
# and torvane-png's own outputs (tests/web/page_*test.mjs, app_test.mjs),
# the texts against the library (tests/web/texts_test.mjs), and the names
# and the ZIP writer in Node; through puppeteer-core from npm at the
# version package-lock.json pins. First ESLint, pinned there too, over the
# page's scripts, the worker's and their tests (eslint.config.mjs). Only
# these need Chromium (tools/install-deps' web_test group), installed
# first; npm never downloads a browser.
test-web: DEPS = web_test
test-web: web-test-deps web build
	@[ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund
	npx --no-install eslint
	node tests/web/texts_test.mjs $(WEB_DIR)
	node tests/web/names_test.mjs
	node tests/web/zip_test.mjs
	node tests/web/page_test.mjs $(BUILD_DIR) $(WEB_DIR)
	node tests/web/page_work_test.mjs $(BUILD_DIR) $(WEB_DIR)
	node tests/web/page_visit_test.mjs $(BUILD_DIR) $(WEB_DIR)
	node tests/web/page_use_test.mjs $(BUILD_DIR) $(WEB_DIR)
	node tests/web/app_test.mjs $(BUILD_DIR) $(WEB_DIR)

web-test-deps:
	@tools/install-deps web_test

# The Node package: $(WEB_DIR)/npm/torvane-VERSION.tgz, packed by npm from
# the folder that the web build stages from src/npm/package/ with the C
# library's module inside (src/npm/CMakeLists.txt). Its tests install the
# tarball offline into a temporary folder and run its module and programs
# against the native ones, under Node's own test runner; TypeScript, at
# the version package-lock.json pins, checks index.d.ts against
# tests/npm/types_example.ts.
NPM_DIR = $(WEB_DIR)/npm
npm: npm-deps web
	NODE_PATH=/usr/share/nodejs $(CMAKE) --build $(WEB_DIR) --target npm_package
	rm -f $(NPM_DIR)/torvane-*.tgz
	cd $(NPM_DIR) && npm pack --ignore-scripts --pack-destination . ./package
	@ls -l $(NPM_DIR)/torvane-*.tgz

npm-deps:
	@tools/install-deps npm_package

test-npm: DEPS = npm_package
test-npm: npm build
	@[ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund
	npx --no-install eslint src/npm tests/npm
	TORVANE_BUILD_DIR=$(abspath $(BUILD_DIR)) TORVANE_NPM_DIR=$(abspath $(NPM_DIR)) \
	  node --test tests/npm/*_test.mjs

# torvane.exe and torvane-png.exe for 64-bit Windows, cross-built with
# mingw-w64 and linked statically, and the .zip for users:
# $(WINDOWS_DIR)/torvane-VERSION-windows-x64.zip (windows/README.txt), and
# the installer, $(WINDOWS_DIR)/torvane-VERSION-x64.msi (windows/torvane.wxs).
# The 32-bit Susie plug-ins (src/susie) come from a build of their own in
# $(WINDOWS_32_DIR), and go into the same zip.
WINDOWS_DIR ?= build-windows
WINDOWS_32_DIR ?= build-windows-32
windows: DEPS = windows
windows: deps
	$(CMAKE) -S . -B $(WINDOWS_32_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	$(CMAKE) --build $(WINDOWS_32_DIR) --parallel $(JOBS) --target susie_plugins
	$(CMAKE) -S . -B $(WINDOWS_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DTORVANE_SUSIE_32_DIR=$(abspath $(WINDOWS_32_DIR))
	$(CMAKE) --build $(WINDOWS_DIR) --parallel $(JOBS) --target windows_zip windows_msi

# The .exe files' end-to-end tests under wine, against this build's Linux
# programs (tests/windows), and the file seam's tests against the Windows
# side (tests/windows/programs); the Susie plug-ins of both widths through
# susie_host, the 32-bit ones under wine32's own loader (tools/wine32-loader);
# wine's prefixes are made in the build the first time.
test-windows: DEPS = windows test
test-windows: windows
	$(CMAKE) --build $(WINDOWS_DIR) --parallel $(JOBS) --target windows_test_programs
	$(CMAKE) --build $(WINDOWS_32_DIR) --parallel $(JOBS) --target susie_host
	tools/wine32-loader $(BUILD_DIR)/wine32
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
	  -DTORVANE_WINDOWS_PROGRAMS=$(abspath $(WINDOWS_DIR)) \
	  -DTORVANE_WINDOWS_32_PROGRAMS=$(abspath $(WINDOWS_32_DIR))
	$(CMAKE) --build $(BUILD_DIR) --parallel $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure --no-tests=error -L windows

# Installs torvane, torvane-png, their manual pages, completions and desktop
# files under PREFIX. $(BUILD_DIR)/install_manifest.txt then lists every
# file written, the MIME database's included, and make uninstall removes
# them again.
PREFIX ?= /usr/local
install: TESTING = OFF
install: build
	$(CMAKE) --install $(BUILD_DIR) --prefix $(PREFIX)

uninstall:
	$(CMAKE) --build $(BUILD_DIR) --target uninstall

# Whole-process timings against cat and the floor, the replace path, a
# batch of small pictures, instruction counts, the microbenchmark,
# torvane-png against its anchors and the web page against torvane, a
# section each; see bench/run.sh for the settings.
bench: DEPS = bench web_test
bench: web-test-deps build web npm
	@[ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund
	WEB_DIR=$(abspath $(WEB_DIR)) NPM_DIR=$(abspath $(NPM_DIR)) bench/run.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(DEB_DIR) $(WEB_DIR) $(WINDOWS_DIR)
