# The two commands a developer needs: `make run` and `make test`.
# Each installs what is missing, builds, then runs.

BUILD_DIR ?= build
ASAN_BUILD_DIR ?= build-asan
JOBS ?= $(shell nproc)
# Warnings are errors in the project's own C++ wherever make builds it (make test is what CI runs).
# Line tables only (-g1): stack traces, sanitizer reports and profiles keep file and line, and a
# cold build takes about a third less; CMAKE_FLAGS=... for a build with full debug information.
# mold links the many test programs in about half the time of the default linker.
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_WERROR=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=mold -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=mold
# The sanitizer build: -O1 compiles in less time and keeps reports readable; no benchmarks, as
# none runs there.
ASAN_CMAKE_FLAGS ?= -DQUILLON_SANITIZE=ON -DQUILLON_BENCHES=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
# For a new build folder: Ninja builds a fresh folder faster than make and finds nothing to do at once.
GENERATOR ?= Ninja
# Compiles are cached outside the checkout (ccache), keyed by paths relative to it, so a
# fresh clone elsewhere on the same machine reuses what an earlier build compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_MAXSIZE ?= 8G
LAUNCHER = -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
FRONTEND_DIST := frontend/dist/quillon-frontend/browser
STAGE := $(BUILD_DIR)/stage

.PHONY: all deps frontend configure cpp build run lint lint-changed test test-asan test-cpp test-unit test-e2e test-webkit bench release clean

all: build

deps:
	@bash scripts/install-deps.sh

# The production build runs only when a file it reads is newer than its index.html, so
# an unchanged front end also leaves the host's embedded assets and its link alone.
FRONTEND_SOURCES := $(shell find frontend/src frontend/public -type f ! -name '*.spec.ts' 2>/dev/null) \
  $(wildcard frontend/*.json frontend/.postcssrc.json) frontend/scripts/slice-code-editor.cjs

frontend: $(FRONTEND_DIST)/index.html

$(FRONTEND_DIST)/index.html: $(FRONTEND_SOURCES) | deps
	@cd frontend && node scripts/slice-code-editor.cjs && npx ng build --configuration production
	@touch $@

# CMake runs only for a folder with no cache: `cmake --build` configures again by itself when a
# CMake file changed. A folder made earlier keeps the generator it was made with.
configure: $(BUILD_DIR)/CMakeCache.txt

$(BUILD_DIR)/CMakeCache.txt $(ASAN_BUILD_DIR)/CMakeCache.txt: | deps
	@cmake -S . -B $(@D) -G "$(GENERATOR)" $(CMAKE_FLAGS) $(LAUNCHER) $(if $(filter $(ASAN_BUILD_DIR)/%,$@),$(ASAN_CMAKE_FLAGS)) \
	  || { rm -f $@; exit 1; }

# Ninja keeps the compilers' dependency files, which lint reads.
BUILD_CMD = cmake --build $(1) -j $(JOBS) $$(test -f $(1)/build.ninja && echo '-- -d keepdepfile')

cpp: configure frontend
	@$(call BUILD_CMD,$(BUILD_DIR))

build: frontend cpp

run: build
	@bash scripts/run.sh "$(STAGE)"

# Every suite runs even when an earlier one fails; the exit code says whether all passed.
test: build
	@bash scripts/test.sh "$(BUILD_DIR)"

# ESLint, Prettier, clang-format and clang-tidy; clang-tidy reads the configured build's compile commands.
lint: configure
	@bash scripts/lint.sh "$(BUILD_DIR)"

# The same checks on what changed against main (LINT_BASE), for daily work; CI runs the full pass.
LINT_BASE ?= main
lint-changed: configure
	@bash scripts/lint.sh "$(BUILD_DIR)" --changed "$(LINT_BASE)"

# The C++ suites built with AddressSanitizer and UndefinedBehaviorSanitizer, in their own folder;
# fails on any sanitizer report, also from the processes the tests start.
test-asan: $(ASAN_BUILD_DIR)/CMakeCache.txt frontend
	@$(call BUILD_CMD,$(ASAN_BUILD_DIR))
	@bash scripts/test-asan.sh "$(ASAN_BUILD_DIR)"

test-cpp: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $$(nproc)

test-unit: deps
	@cd frontend && npx ng test --watch=false

test-e2e: build
	@cd frontend && npx playwright test

# The staged desktop app driven in WebKit through WebDriver, on a display of its own.
test-webkit: build
	@bash scripts/test-webkit.sh

bench: build
	@bash scripts/bench.sh "$(BUILD_DIR)"

# Needs QUILLON_SIGNING_KEY (see scripts/release.sh).
release: build
	@bash scripts/release.sh "$(BUILD_DIR)"

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) frontend/dist frontend/.angular frontend/.generated
