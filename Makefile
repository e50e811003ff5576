# SPDX-License-Identifier: MIT
# make       builds with what is installed (installs nothing, opens no window)
# make run   installs what is missing, builds, plays the demo in a window
# make test  installs what is missing, builds, runs every test (also under ASan + UBSan),
#            short fuzzing runs of the module loader, the replay reader and the command
#            line, and the page's tests in chromium, firefox and webkit
# make web   builds the page into build-web/ (make serve shows it on 127.0.0.1:8000)
# make install PREFIX=P  builds and installs into P (default: the configured prefix)
# make deb   builds the source package and drift, drift-video (and -dbgsym) with
#            dpkg-buildpackage into build-deb/
# make dist  writes drift-<version>.tar.gz, the committed tree with its commit stamped in
# make bench builds with the benchmarks and runs them
# Warnings are errors in make test (and so in CI) only: WERROR=ON there, OFF for a user's build.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
FUZZ_SECONDS ?= 20  # each fuzzer's share: three of them, a minute in all
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
WERROR = OFF
BENCH = OFF

.PHONY: all run test install deps deps-test build build-san test-fast test-san test-builds fuzz bench deb dist clean web serve test-web

define configure_and_build
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DDRIFT_WERROR=$(WERROR) -DDRIFT_BENCH=$(BENCH)
	cmake --build $(BUILD) -j$(JOBS)
endef

# The default: what a packager's or a user's plain make does.
all:
	$(configure_and_build)

run: build
	cd $(BUILD) && ./drift $(ARGS)

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix "$(PREFIX)")

deps:
	@DRIFT_BENCH_DEPS=$(subst ON,1,$(BENCH)) ./tools/setup/install-deps.sh

deps-test:
	@DRIFT_TEST_DEPS=1 ./tools/setup/install-deps.sh

build: deps
	$(configure_and_build)

test test-fast test-web: WERROR = ON
test: build test-fast test-san test-builds fuzz test-web

test-fast: build deps-test
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j$(JOBS)

build-san: deps-test
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DDRIFT_SANITIZE=ON -DDRIFT_BENCH=OFF -DDRIFT_WERROR=ON
	cmake --build build-san -j$(JOBS)

test-san: build-san
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-san --output-on-failure --no-tests=error -j$(JOBS)

# gcc Release with -Werror against the main build's frames; make dist's tarball; from it, the
# source package built twice by dpkg-buildpackage in different folders, umasks and file
# orders makes the same bytes; the packages install, play and leave nothing behind, and
# lintian finds neither an error nor a warning; the source package built, tested and
# autopkgtested in clean chroots of Debian 12, 13 and unstable (kept in ~/.cache/drift); the
# headless program cross-built for s390x plays to the same recording under qemu-user.
test-builds: build deps-test
	./tools/check-builds.sh $(BUILD)

# The source package of this tree and its binary packages, by dpkg-buildpackage -us -uc in
# build-deb/ (the Build-Depends are installed first where missing; the build itself installs
# nothing).
deb:
	@DRIFT_DEB_DEPS=1 ./tools/setup/install-deps.sh
	./tools/package/deb.sh build-deb

# The source tarball of the committed tree (HEAD, not what is uncommitted), its version in
# VERSION and its commit written into dist/build-id by git archive, so that a build from it
# says both in --version.
# A failed git archive (outside a repository) leaves no file.
dist:
	@git rev-parse --verify -q HEAD >/dev/null 2>&1 || { echo "make dist: not in a git repository (the tarball is git archive of HEAD); make deb packs any tree" >&2; exit 1; }
	@git diff --quiet HEAD || echo "make dist: the tarball holds HEAD; the uncommitted changes are not in it" >&2
	@t=drift-$$(head -n 1 VERSION).tar.gz; \
	  git archive --format=tar.gz --prefix=drift-$$(head -n 1 VERSION)/ -o $$t.part HEAD && mv $$t.part $$t || \
	  { rm -f $$t.part; exit 1; }; echo $$t

# Every fuzzer in fuzz/ runs for FUZZ_SECONDS from a corpus seeded by fuzz/seeds/NAME/ (and
# the module's by the build's own song), with fuzz/NAME.dict when there is one.
fuzz:
	@DRIFT_FUZZ_DEPS=1 ./tools/setup/install-deps.sh
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DDRIFT_FUZZ=ON -DDRIFT_SANITIZE=ON -DBUILD_TESTING=OFF -DDRIFT_BENCH=OFF \
	  -DDRIFT_WERROR=ON
	cmake --build build-fuzz -j$(JOBS)
	@for f in build-fuzz/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; \
	  name=$$(basename $$f); corpus=build-fuzz/corpus/$$name; mkdir -p $$corpus; \
	  seeds=$${name#fuzz_}; seeds=$${seeds%Fuzz}; song=; [ $$seeds = Module ] && song=build-fuzz/*.mm; \
	  for seed in fuzz/seeds/$$seeds/* $$song; do [ -f "$$seed" ] && cp "$$seed" $$corpus/; done; \
	  dict=; [ -f fuzz/$$seeds.dict ] && dict=-dict=fuzz/$$seeds.dict; \
	  echo "fuzzing $$name for $(FUZZ_SECONDS) s"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$dict $$corpus || exit 1; \
	done

# The page: Debian's emscripten, whose optimiser needs Debian's node modules even when the
# node on the PATH is another.
WEB_ENV = NODE_PATH=/usr/share/nodejs
web: build
	@DRIFT_WEB_DEPS=1 ./tools/setup/install-deps.sh
	$(WEB_ENV) emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DDRIFT_NATIVE_BUILD=$(CURDIR)/$(BUILD) \
	  -DDRIFT_WERROR=$(WERROR)
	$(WEB_ENV) cmake --build build-web -j$(JOBS)

# The page in Debian's chromium, firefox-esr and WebKitGTK, driven by playwright-core and
# puppeteer-core from npm (no browser download) and WebKitWebDriver, against the native
# program's recordings.
test-web: web
	@DRIFT_WEB_DEPS=1 DRIFT_TEST_DEPS=1 ./tools/setup/install-deps.sh
	cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund
	cd tests/web && DRIFT_BUILD_DIR=$(CURDIR)/$(BUILD) DRIFT_WEB_DIR=$(CURDIR)/build-web node --test page.test.mjs touch.test.mjs worklet.test.mjs inside.test.mjs engines.test.mjs

serve: web
	@echo "the page: http://127.0.0.1:8000/"
	python3 -m http.server --bind 127.0.0.1 -d build-web 8000

bench: BENCH = ON
bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && (cd $(BUILD) && ../$$b) || true; done

clean:
	rm -rf build build-san build-fuzz build-web build-deb build-check
