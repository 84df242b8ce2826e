// The interpretation's progress as a reader of the console sees it.
#include "cli/host/lumex_progress.h"

#include <gtest/gtest.h>

#include "vennelcore/core/pytext.h"

namespace vennel::host {
namespace {

using vennelcore::Value;
using std::chrono::seconds;

Value record(const char* type, double progress, const char* msg) {
  return Value::dict({{Value("type"), Value(type)},
                      {Value("data"), Value::dict({{Value("progress"), Value(progress)},
                                                   {Value("msg"), Value(msg)},
                                                   {Value("done"), Value(false)}})}});
}

TEST(LumexProgressLines, OneShareThatNeverFallsNewStepsAtOnceCountsAtMostEveryFewSeconds) {
  struct Step {
    int at_s;
    Value progress;
    std::optional<std::string> shown;
  };
  const std::vector<Step> steps = {
      {0, Value::dict({{Value("type"), Value("labels_update")}, {Value("data"), Value(3)}}), std::nullopt},
      {0, Value::dict({{Value("type"), Value("update")}, {Value("message"), Value("Reading LUMEX training data...")}}),
       "[  0%] Reading LUMEX training data..."},
      {1, record("qiro", 0.02, "Scoring dataset..."), "[  1%] Scoring dataset..."},
      {90, record("qiro", 0.15, "Transforming dataset..."), "[  7%] Transforming dataset..."},
      // The forest's own jobs start their scale again: the share holds.
      {91, record("qiro", 0.0, ""), std::nullopt},
      {92, record("qiro", 0.495, "Training the surrogate forest"), "[ 24%] Training the surrogate forest"},
      {99, record("qiro", 0.9, "Training the surrogate forest"), std::nullopt},
      {100, record("lumex", 0.0, "Interpreting Model..."), "[ 50%] Interpreting Model..."},
      {101, record("lumex", 0.6, "Leave-one-covariate-out over 172 columns: 0 of 2389 rows"),
       "[ 80%] Leave-one-covariate-out over 172 columns: 0 of 2389 rows"},
      // The job's record again at the next poll, then counts too soon after.
      {102, record("lumex", 0.6, "Leave-one-covariate-out over 172 columns: 0 of 2389 rows"), std::nullopt},
      {103, record("lumex", 0.61, "Leave-one-covariate-out over 172 columns: 128 of 2389 rows"), std::nullopt},
      {106, record("lumex", 0.65, "Leave-one-covariate-out over 172 columns: 640 of 2389 rows"),
       "[ 82%] Leave-one-covariate-out over 172 columns: 640 of 2389 rows"},
      {107, record("lumex", 0.8, "Surrogate decision tree"), "[ 90%] Surrogate decision tree"},
      // Work of the first half reported late does not pull the share back.
      {108, record("qiro", 0.9, "Creating quantile binning features..."),
       "[ 90%] Creating quantile binning features..."},
      {109, record("lumex", 0.99, "Finishing up LUMEX"), "[ 99%] Finishing up LUMEX"},
  };
  LumexProgressLines lines;
  const auto start = LumexProgressLines::Clock::time_point();
  // Standard output's maps carry that share as their fraction: it never
  // falls either, though each job starts its scale again (0.15, then 0.0).
  double last_fraction = 0.0;
  for (const Step& s : steps) {
    EXPECT_EQ(lines.line(s.progress, start + seconds(s.at_s)), s.shown) << s.at_s << " " << vennelcore::core::py_str(s.progress);
    const Value shown = lines.as_shown(s.progress);
    const Value* data = shown.find(Value("data"));
    if (!data || !data->is_dict()) {
      EXPECT_EQ(vennelcore::core::py_str(shown), vennelcore::core::py_str(s.progress));
      continue;
    }
    const double fraction = data->get(Value("progress")).as_double();
    EXPECT_GE(fraction, last_fraction) << s.at_s;
    EXPECT_EQ(vennelcore::core::py_str(data->get(Value("msg"))),
              vennelcore::core::py_str(s.progress.get(Value("data")).get(Value("msg"))));
    last_fraction = fraction;
  }
  EXPECT_DOUBLE_EQ(last_fraction, 0.5 + 0.5 * 0.99);
}

}  // namespace
}  // namespace vennel::host
