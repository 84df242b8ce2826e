/*
 * Feeds run_in_order small callables that sleep, throw or return at chosen moments, and checks
 * that results and errors follow their position in the submitted vector, not the time they finish.
 * It also covers a job count below one, an empty vector and the process-wide random state.
 */
#include "vennelcore/pools/ordered_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/pools/pool_test_util.h"

namespace vennelcore::pools {
namespace {

class RunInOrder : public testing::PoolTest {};

TEST_F(RunInOrder, ResultsComeInSubmissionOrderWhateverFinishesFirst) {
  std::vector<std::function<int()>> calls;
  // The sleeps run from 30 ms down to 5 ms, so with three jobs call 2 (20 ms) normally ends before
  // call 0 (30 ms).
  for (int i = 0; i < 6; ++i)
    calls.emplace_back([i] {
      // Later calls finish first.
      std::this_thread::sleep_for(std::chrono::milliseconds(5 * (6 - i)));
      return i * i;
    });
  EXPECT_EQ(run_in_order<int>(3, std::move(calls)), (std::vector<int>{0, 1, 4, 9, 16, 25}));
}

TEST_F(RunInOrder, FirstErrorInSubmissionOrderIsRaisedAfterEveryCallRan) {
  std::atomic<int> ran{0};
  std::vector<std::function<int()>> calls;
  calls.emplace_back([&] { return ++ran; });
  calls.emplace_back([&]() -> int {
    // Delays this error so the third call normally throws first; KeyError must still win by its
    // earlier position.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ++ran;
    throw KeyError("second");
  });
  calls.emplace_back([&]() -> int {
    ++ran;
    throw ValueError("third");
  });
  calls.emplace_back([&] { return ++ran; });
  try {
    run_in_order<int>(4, std::move(calls));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), "KeyError");
    EXPECT_NE(std::string(e.what()).find("second"), std::string::npos);
  }
  // A count of 4 shows that neither error kept another call from running.
  EXPECT_EQ(ran.load(), 4);
}

TEST_F(RunInOrder, RefusesFewerThanOneJobNamingTheSetting) {
  std::vector<std::function<int()>> calls{[] { return 1; }};
  try {
    run_in_order<int>(0, std::move(calls), "n_jobs");
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "n_jobs must be at least 1, got 0");
  }
  // With a valid job count, having no calls is not an error.
  EXPECT_TRUE(run_in_order<int>(2, {}).empty());
}

TEST_F(RunInOrder, LeavesTheProcessGeneratorsAsTheCallerHadThem) {
  core::process_rng().seed(7);
  const auto before = core::process_rng().snapshot();
  std::vector<std::function<int()>> calls(3, [] { return 0; });
  run_in_order<int>(2, std::move(calls));
  EXPECT_TRUE(core::process_rng().snapshot() == before);
}

}  // namespace
}  // namespace vennelcore::pools
