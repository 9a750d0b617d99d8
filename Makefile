# Entry points for people and CI. Everything goes through the CMake presets.
JOBS ?= $(shell nproc)
TEST_PRESETS ?= default asan

.PHONY: setup demo test build-% test-% bench clean

setup:
	./scripts/install-deps.sh

build-%: setup
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

test-%: build-%
	ctest --preset $* -j $(JOBS)

# Builds, then runs the tests of the default and the sanitizer builds.
test: $(addprefix test-,$(TEST_PRESETS))

# The main job: what the deliverables do, driven by the headless host.
demo: build-default
	./scripts/demo.sh build/default

bench: build-default
	./build/default/bench/flarion-bench --benchmark_min_time=0.2

clean:
	rm -rf build
