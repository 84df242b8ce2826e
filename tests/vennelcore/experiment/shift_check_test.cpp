// The run's shift check on a date column: a date differs from row to row,
// so it tells two sets apart only when they cover different times.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "experiment_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/phases/shift_check.h"
#include "vennelcore/experiment/warning_task.h"

namespace vennelcore::experiment {
namespace {

using ShiftWarnings = testing::WarningTask;

class ShiftCheck : public testing::EngineTest {
 protected:
  // Monthly rows from 1980 with a steady numeric column; a row is test data
  // when `in_test` says so.
  struct Split {
    framekit::Frame train, test;
  };
  template <class InTest>
  static Split split(int n, InTest in_test) {
    core::RandomState rng(7);
    std::vector<std::string> tr_date, te_date;
    std::vector<double> tr_x, te_x;
    for (int i = 0; i < n; ++i) {
      const std::string date = fmt::format("{}-{:02d}-01", 1980 + i / 12, i % 12 + 1);
      const double x = rng.normal();
      (in_test(i) ? te_date : tr_date).push_back(date);
      (in_test(i) ? te_x : tr_x).push_back(x);
    }
    const auto frame = [](const std::vector<std::string>& d, const std::vector<double>& x) {
      return framekit::Frame(
          {{"date", framekit::Column::from_strings(d)}, {"x", framekit::Column::from_vector(x)}});
    };
    return {frame(tr_date, tr_x), frame(te_date, te_x)};
  }
  std::shared_ptr<ShiftWarnings> warnings_;
  // The check on those sets, as a run with "date" read as a date in
  // "%Y-%m-%d": the warnings it sends.
  std::vector<std::string> check(const Split& s, Value col_dict = Value()) {
    RundriverArgs args;
    args.target = "y";
    RundriverState st;
    auto task = std::make_shared<ShiftWarnings>();
    st.task = task;
    st.setup.experiment_id = "exp1";
    st.setup.seed = 1;
    st.context =
        system::RundriverRuntimeContext::make((dir_ / "work").string(), "exp1", (dir_ / "tmp").string());
    st.train_dt = s.train;
    st.test_dt = s.test;
    st.data.train_dt_shape = {static_cast<std::int64_t>(s.train.nrows()), 2};
    st.setup.tmp_dir = (dir_ / "tmp").string();
    st.data.col_dict = col_dict.is_null() ? Value::dict({{Value("numeric"), Value::list({Value("x")})},
                                                         {Value("date"), Value::list({Value("date")})}})
                                          : col_dict;
    st.data.date_format_strings["date"] = "%Y-%m-%d";
    warnings_ = task;
    check_distribution_shift(args, st);
    return task->warnings;
  }
};

TEST_F(ShiftCheck, ADateRaisesNoAlarmOnARandomSplitAndDoesOnATimeOrderedOne) {
  const auto random_warnings = check(split(400, [](int i) { return i % 4 == 1; }));
  EXPECT_TRUE(random_warnings.empty()) << random_warnings.front();
  // The last hundred months held out: the date alone tells them apart.
  const auto ordered_warnings = check(split(400, [](int i) { return i >= 300; }));
  ASSERT_EQ(ordered_warnings.size(), 1u);
  EXPECT_NE(ordered_warnings[0].find("for feature <<<date>>>"), std::string::npos) << ordered_warnings[0];
  EXPECT_EQ(ordered_warnings[0].find("<<<x>>>"), std::string::npos) << ordered_warnings[0];
}

// The training data's correlation warning is sent before shifted features
// are dropped, so it reaches the server even when nothing is left.
TEST_F(ShiftCheck, CorrelationWarningComesBeforeTheShiftedFeaturesAreDropped) {
  set("compute_correlation", Value(true));
  set("produce_correlation_heatmap", Value(false));
  set("drop_features_distribution_shift_threshold_auc", Value(0.6));
  set("check_reduced_features", Value(false));
  Split s = split(400, [](int i) { return i >= 300; });
  // x (and its twin x2) shift too, so that the date can go while one
  // shifted feature is kept.
  for (framekit::Frame* f : {&s.train, &s.test}) {
    std::vector<double> x, twice;
    for (std::size_t i = 0; i < f->nrows(); ++i) {
      x.push_back(f->column("x").get(i).as_double() + (f == &s.test ? 10 : 0));
      twice.push_back(2 * x.back() + 1);
    }
    f->set_column("x", framekit::Column::from_vector(x));
    f->set_column("x2", framekit::Column::from_vector(twice));
  }
  std::filesystem::create_directories(dir_ / "tmp");
  EXPECT_THROW(check(s, Value::dict({{Value("date"), Value::list({Value("date")})}})), InvalidDataError);
  ASSERT_TRUE(warnings_);
  const auto& w = warnings_->warnings;
  EXPECT_TRUE(std::any_of(w.begin(), w.end(), [](const std::string& t) {
    return t.starts_with("Highly correlated features in train dataset: ");
  })) << (w.empty() ? std::string() : w.back());
}

}  // namespace
}  // namespace vennelcore::experiment
