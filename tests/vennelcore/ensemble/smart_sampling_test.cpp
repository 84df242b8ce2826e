// Smart sampling of an imbalanced binary target runs a quick experiment of
// its own, whose stacked ensemble gives every training row a holdout score.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "predict_test_util.h"
#include "vennelcore/experiment/driver/evolution_search.h"
#include "vennelcore/experiment/driver/hooks.h"
#include "vennelcore/experiment/final/hook.h"
#include "vennelcore/experiment/prep/downsample.h"
#include "vennelcore/logging/experiment.h"

namespace vennelcore::ensemble {
namespace {

using framekit::Column;
using framekit::Frame;
using framekit::Scalar;

class SmartSampling : public predict_testing::EnsembleTest {
 protected:
  SmartSampling() : EnsembleTest("vz_smart_sampling_") {}
  void SetUp() override {
    EnsembleTest::SetUp();
    experiment::install_engine_search();
    experiment::install_engine_final();
  }
  void TearDown() override {
    experiment::set_driver_hooks({});
    EnsembleTest::TearDown();
  }
};

// 3000 rows of a rare class (about one in eight), numbered in "row".
Frame imbalanced_rows() {
  std::vector<Scalar> y, x1, x2, row;
  for (int i = 0; i < 3000; ++i) {
    const double a = (i * 7919 % 1000) / 1000.0, b = (i * 104729 % 997) / 997.0;
    x1.emplace_back(a);
    x2.emplace_back(b);
    y.emplace_back(a > 0.9 || i % 37 == 0 ? 1 : 0);
    row.emplace_back(i);
  }
  return Frame({{"x1", Column::from_scalars(x1)},
                {"x2", Column::from_scalars(x2)},
                {"y", Column::from_scalars(y)},
                {"row", Column::from_scalars(row)}});
}

// Every minority row is kept, the budget is met with no row twice, and
// nothing of the nested run's files is left behind. Its experiment's
// settings stay in force, as any experiment's do (here the precision its
// set-up derived), and its shift check is switched off without a setting.
TEST_F(SmartSampling, KeepsTheMinorityAndLeavesNothingOfTheNestedRun) {
  const Frame f = imbalanced_rows();
  std::vector<Scalar> y;
  for (size_t i = 0; i < f.nrows(); ++i) y.push_back(f.column("y").get(i));
  std::vector<int64_t> minority;
  for (int i = 0; i < 3000; ++i)
    if (y[static_cast<size_t>(i)] == Scalar(1)) minority.push_back(i);
  const predict_testing::Setting smart("quantile_imbalanced_sampling", Value(true));
  const Value shift_before = config::config().get("check_distribution_shift");
  const predict_testing::Setting data_precision("data_precision", Value("float32"));
  const predict_testing::Setting transformer_precision("transformer_precision", Value("float32"));
  const predict_testing::Setting force64("force_64bit_precision", Value(true));
  const auto context = system::RundriverRuntimeContext::make(work_.string(), std::string("smart"), work_.string(),
                                                             work_.string());

  const auto r = experiment::downsample_rows_internal(context, f, 1000, 2, std::nullopt, 3, "y", nullptr);

  EXPECT_EQ(r.sampling_desc.as_dict().at(Value("sampling_type")), Value("smart sampling"));
  EXPECT_TRUE(r.imbalance_class_sampling);
  ASSERT_EQ(r.frame.nrows(), 1000u);
  std::vector<int64_t> kept;
  for (size_t i = 0; i < r.frame.nrows(); ++i) kept.push_back(r.frame.column("row").get(i).as_int());
  EXPECT_EQ(std::vector<int64_t>(kept.begin(), kept.begin() + static_cast<long>(minority.size())), minority);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "vennel_experiment_smart_sampling"));
  // Nor its logs, which it writes in its own directory.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
    const std::string name = e.path().filename().string();
    EXPECT_FALSE(name.ends_with(".log") && name.find("smart_sampling") != std::string::npos) << e.path();
  }
  EXPECT_EQ(config::config().get("check_distribution_shift"), shift_before);
  EXPECT_EQ(config::config().get("data_precision"), Value("float64"));
}

// The nested run writes to the calling experiment's log, and only when the
// log level asks for more than the default; the caller's logger is never
// silenced by it.
TEST_F(SmartSampling, TheNestedRunLogsToTheCallersLogAboveTheDefaultLevel) {
  const Frame f = imbalanced_rows();
  const predict_testing::Setting smart("quantile_imbalanced_sampling", Value(true));
  for (const std::int64_t level : {1, 2}) {
    const predict_testing::Setting lvl("log_level", Value(level));
    const std::string id = "smartlog" + std::to_string(level);
    const auto context =
        system::RundriverRuntimeContext::make(work_.string(), id, work_.string(), work_.string());
    logging::ExperimentLoggerOptions o;
    o.experiment_id = id;
    o.tmp_dir = work_;
    o.experiment_tmp_dir = work_;
    const auto caller = logging::make_experiment_logger(o);
    experiment::downsample_rows_internal(context, f, 1000, 2, std::nullopt, 3, "y", caller);
    EXPECT_FALSE(caller->disabled);
    std::ifstream log(work_ / ("vennel_experiment_" + id + ".log"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("Turning accuracy/time/interpretability into:") != std::string::npos, level > 1)
        << level;
  }
}

}  // namespace
}  // namespace vennelcore::ensemble
