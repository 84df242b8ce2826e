# The two commands the README gives. Each installs what is missing, builds and runs.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
ASAN_DIR := build/asan
TSAN_DIR := build/tsan
# The test binaries of the code that several threads run at once; those not
# built yet are left out.
TSAN_TESTS := test_config test_logging test_pools test_health test_forkwell test_usage
CMAKE_GEN := -G Ninja

.PHONY: run test asan tsan deps

deps:
	@bash scripts/install-deps.sh

# Every program the README's commands start, and the scorer templates that
# `vennel build-vexo` and `vennel build-scoring-pipeline` pack.
RUN_TARGETS := vennel vexo-runtime interp-backend forkwell scorer_template

run: deps
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) --target $(RUN_TARGETS) -j $(JOBS)
	bash scripts/run-example.sh $(RELEASE_DIR)/vennel

test: deps
	cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(TEST_DIR) -j $(JOBS)
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS)

# The tests under AddressSanitizer and UndefinedBehaviorSanitizer. Each test
# holds its memory as a ctest resource (cmake/VennelTestMemory.cmake), so at
# any -j the run stays within the host's memory.
asan: deps
	cmake -S . -B $(ASAN_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVENNEL_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) \
	  --resource-spec-file $(CURDIR)/$(ASAN_DIR)/test_resources.json

# The tests of the thread-shared code under ThreadSanitizer.
tsan: deps
	cmake -S . -B $(TSAN_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVENNEL_TSAN=ON
	@set -e; targets=""; \
	for t in $(TSAN_TESTS); do \
	  if ninja -C $(TSAN_DIR) -t query $$t >/dev/null 2>&1; then targets="$$targets $$t"; fi; \
	done; \
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $$targets; \
	for t in $$targets; do \
	  echo "== $$t"; \
	  (cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./$$t --gtest_brief=1); \
	done
