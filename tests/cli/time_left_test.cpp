// The time left that the experiment's console shows beside each iteration.
#include "cli/host/time_left.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vennel::host {
namespace {

TEST(SecondsLeft, TheEstimateLessTheShareDoneThenThePaceEitherWay) {
  struct Case {
    std::optional<double> estimate;
    double done, elapsed;
    std::optional<double> want;
  };
  const Case cases[] = {
      // Before a fifth of the models: the estimate alone, whatever the pace.
      {.estimate = 20, .done = 0.1, .elapsed = 100, .want = 18},
      {.estimate = 20, .done = 0.1, .elapsed = 0.1, .want = 18},
      {.estimate = std::nullopt, .done = 0.1, .elapsed = 5, .want = std::nullopt},
      // At a fifth the pace has no weight yet; halfway from there, half.
      {.estimate = 100, .done = 0.2, .elapsed = 1, .want = 80},
      // A faster host lowers the figure (pace 8 s left, estimate 40 s) ...
      {.estimate = 100, .done = 0.6, .elapsed = 12, .want = 24},
      // ... a slower one raises it (pace 40 s, estimate 4 s).
      {.estimate = 10, .done = 0.6, .elapsed = 60, .want = 22},
      // Without an estimate, the pace from a fifth on.
      {.estimate = std::nullopt, .done = 0.5, .elapsed = 10, .want = 10},
      // Nothing to say before the first model and after the last.
      {.estimate = 60, .done = 0, .elapsed = 3, .want = std::nullopt},
      {.estimate = 60, .done = 1, .elapsed = 3, .want = std::nullopt},
      {.estimate = 60, .done = std::nan(""), .elapsed = 3, .want = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "done " << c.done << " elapsed " << c.elapsed);
    const auto got = seconds_left(c.estimate, c.done, c.elapsed);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-9);
    }
  }
}

}  // namespace
}  // namespace vennel::host
