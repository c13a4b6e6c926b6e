# The two commands a developer needs: `make run` and `make test`.
# Each installs what is missing, builds, then runs.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
FRONTEND_DIST := frontend/dist/quillon-frontend/browser
STAGE := $(BUILD_DIR)/stage

.PHONY: all deps frontend cpp build run test test-cpp test-unit test-e2e bench release clean

all: build

deps:
	@bash scripts/install-deps.sh

frontend: deps
	@cd frontend && npx ng build --configuration production >/dev/null

cpp: deps frontend
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

build: frontend cpp

run: build
	@bash scripts/run.sh "$(STAGE)"

# Every suite runs even when an earlier one fails; the exit code says whether all passed.
test: build
	@bash scripts/test.sh "$(BUILD_DIR)"

test-cpp: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j 4

test-unit: deps
	@cd frontend && npx ng test --watch=false

test-e2e: build
	@cd frontend && npx playwright test

bench: build
	@bash scripts/bench.sh "$(BUILD_DIR)"

# Needs QUILLON_SIGNING_KEY (see scripts/release.sh).
release: build
	@bash scripts/release.sh "$(BUILD_DIR)"

clean:
	rm -rf $(BUILD_DIR) frontend/dist frontend/.angular
