// The booster families' shared fit route: a worker task's keywords become
// the fit routine's inputs, the inputs' data are read from files or memory
// with the validation pair's rules, and the validation columns must be the
// fitted ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "models_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/xgboost/booster_sub.h"
#include "vennelcore/models/xgboost/fit_route.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;

constexpr FitDataTexts kTexts{
    .before_read_dataframe = "read", .before_load_obj = "y", .before_load_obj_w = "w"};

fk::NdArray arr(std::vector<double> v) {
  return fk::NdArray::from_vector(v);
}

fk::Frame small_frame(double shift) {
  const std::vector<double> v{1 + shift, 2 + shift, 3 + shift, 4 + shift};
  return fk::to_frame(fk::NdArray::from_vector(v, 2, 2), {"a", "b"});
}

std::string scratch(const std::string& name) {
  const auto dir = testing::scratch_dir() / "fit_route";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

TEST(FitRoute, WorkerKeywordsGiveThePathsAndKeepTheFitsOwn) {
  ValueMap kw{
      {"model_path", "m"},    {"XX_path", "x"},       {"y_path", "y"},    {"w_path", Value()},
      {"valid_X_path", "vx"}, {"valid_y_path", "vy"}, {"num_classes", 3}, {"early_stopping_rounds", 5}};
  const BoosterFitInputs in = take_fit_paths(kw, "paths missing");
  EXPECT_EQ(in.model_path, "m");
  EXPECT_EQ(in.XX_path, "x");
  EXPECT_EQ(in.y_path, "y");
  EXPECT_FALSE(in.w_path.has_value());
  EXPECT_EQ(in.valid_X_path, "vx");
  EXPECT_EQ(in.valid_y_path, "vy");
  EXPECT_FALSE(in.valid_w_path.has_value());
  ASSERT_EQ(kw.size(), 1u);
  EXPECT_TRUE(kw.contains("early_stopping_rounds"));
}

TEST(FitRoute, WorkerKeywordsWithoutAPathAreRefused) {
  for (const char* missing : {"model_path", "XX_path", "y_path"}) {
    ValueMap kw{{"model_path", "m"}, {"XX_path", "x"}, {"y_path", "y"}};
    kw.set(missing, Value());
    try {
      take_fit_paths(kw, "paths missing");
      ADD_FAILURE() << missing;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "paths missing") << missing;
    }
  }
}

TEST(FitRoute, DataComeFromFilesOrFromMemory) {
  testing::load_settings();
  const std::string X_path = scratch("X_"), y_path = scratch("y_"), w_path = scratch("w_");
  const std::string vX_path = scratch("validX_"), vy_path = scratch("validy_");
  storage::write_dataframe(small_frame(0), X_path);
  storage::save_obj(ndarray_to_value(arr({0.0, 1.0})), y_path);
  storage::save_obj(ndarray_to_value(arr({2.0, 3.0})), w_path);
  storage::write_dataframe(small_frame(10), vX_path);
  storage::save_obj(ndarray_to_value(arr({1.0, 0.0})), vy_path);

  const BoosterFitData files = read_fit_data({.XX_path = X_path,
                                              .y_path = y_path,
                                              .w_path = w_path,
                                              .valid_X_path = vX_path,
                                              .valid_y_path = vy_path},
                                             ValueMap{{"early_stopping_rounds", 2}}, kTexts);
  EXPECT_EQ(files.X.nrows(), 2u);
  EXPECT_EQ(files.y.to_doubles(), (std::vector<double>{0, 1}));
  ASSERT_TRUE(files.sample_weight.has_value());
  EXPECT_EQ(files.sample_weight->to_doubles(), (std::vector<double>{2, 3}));
  ASSERT_TRUE(files.eval_set.has_value());
  ASSERT_EQ(files.eval_set->size(), 1u);
  EXPECT_EQ(files.eval_set->front().y.to_doubles(), (std::vector<double>{1, 0}));
  EXPECT_FALSE(files.sample_weight_eval_set.has_value());

  const BoosterFitData memory =
      read_fit_data({.X = small_frame(0), .y = arr({5.0, 6.0})}, ValueMap{}, kTexts);
  EXPECT_EQ(memory.y.to_doubles(), (std::vector<double>{5, 6}));
  EXPECT_FALSE(memory.sample_weight.has_value());
  EXPECT_FALSE(memory.eval_set.has_value());

  // A validation pair in files beside one in memory, and one in files
  // without a patience for early stopping.
  EXPECT_THROW(read_fit_data({.X = small_frame(0),
                              .y = arr({5.0, 6.0}),
                              .valid_X_path = vX_path,
                              .valid_y_path = vy_path,
                              .eval_set = std::vector<EvalPair>{{.X = small_frame(1), .y = arr({1.0, 1.0})}}},
                             ValueMap{{"early_stopping_rounds", 2}}, kTexts),
               RuntimeError);
  try {
    read_fit_data(
        {.X = small_frame(0), .y = arr({5.0, 6.0}), .valid_X_path = vX_path, .valid_y_path = vy_path},
        ValueMap{}, kTexts);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(
        e.what(),
        "please pass early_stopping_rounds to constructor of model, since a validation set is given");
  }
}

TEST(FitRoute, ValidationColumnsAreTheFittedOnesInAnyOrder) {
  EXPECT_NO_THROW(check_eval_columns({"b", "a"}, {"a", "b"}));
  try {
    check_eval_columns({"a", "c"}, {"a", "b"});
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "fit col names mismatch: ['a', 'c'] ['a', 'b'] ['c'] ['b']");
  }
}

// The two stall limits are not one formula: 200,000 cells against 400,000
// reference cells and 600 seconds give the pool 300 seconds and the
// wrapper's own subprocess about 133 million.
TEST(FitRoute, TheWrapperAndThePoolTakeTheirOwnStallLimits) {
  testing::load_settings();
  testing::Settings s{{"trigger_subprocess_catch_rows_times_columns", 100000},
                      {"stalled_time_nrowscols_ref", 400000},
                      {"stalled_time_ref", 600.0}};
  const WorkerFitLimits l = worker_fit_limits(200000);
  EXPECT_DOUBLE_EQ(l.trigger_size, 2.0);
  EXPECT_DOUBLE_EQ(l.pool_stall, 300.0);
  EXPECT_DOUBLE_EQ(l.wrapper_stall, 200000.0 * 400000.0 / 600.0);
  const WorkerFitLimits empty = worker_fit_limits(0);
  EXPECT_EQ(empty.trigger_size, 0.0);
  EXPECT_EQ(empty.pool_stall, 0.0);
  EXPECT_EQ(empty.wrapper_stall, 0.0);
  // A reference of 0 among the three: a division by zero, whose text tells
  // a whole division (the cell count by a whole reference) from a real one.
  struct ZeroCase {
    const char* key;
    Value zero;
    const char* what;
  };
  for (const ZeroCase& c : {ZeroCase{"trigger_subprocess_catch_rows_times_columns", Value(0), "division by zero"},
                            ZeroCase{"trigger_subprocess_catch_rows_times_columns", Value(0.0), "float division by zero"},
                            ZeroCase{"stalled_time_nrowscols_ref", Value(0), "division by zero"},
                            ZeroCase{"stalled_time_ref", Value(0.0), "float division by zero"}}) {
    testing::Settings zero{{c.key, c.zero}};
    try {
      worker_fit_limits(200000);
      ADD_FAILURE() << c.key;
    } catch (const ZeroDivisionError& e) {
      EXPECT_STREQ(e.what(), c.what) << c.key;
    }
  }
  // Without the wrapper's limit the reference time only multiplies.
  s.set("stalled_time_ref", 0.0);
  EXPECT_EQ(worker_fit_limits(200000, false).pool_stall, 0.0);
}

// The record the worker leaves in the model file is unpacked into its seven
// fields at once: another count fails before any field is read.
TEST(FitRoute, AFitRecordOfAnotherLengthIsNotUnpacked) {
  for (const auto& [n, what] : std::vector<std::pair<int, std::string>>{
           {6, "not enough values to unpack (expected 7, got 6)"}, {8, "too many values to unpack (expected 7)"}}) {
    Value::List fields(static_cast<std::size_t>(n));
    try {
      XGBoostFitResult::from_value(Value::tuple(std::move(fields)));
      ADD_FAILURE() << n;
    } catch (const ValueError& e) {
      EXPECT_EQ(e.what(), what);
    }
  }
}

// The prediction worker is a GPU user only when the experiment has GPUs:
// a model's own count (here 1) does not decide it alone.
TEST(PredictRoute, TheWorkerUsesGpusOnlyWhenTheExperimentHasThem) {
  testing::load_settings();
  set_num_gpus_per_model_hook([](const std::optional<std::string>&) { return std::int64_t{1}; });
  testing::Settings s{{"num_gpus_per_experiment", 0}, {"use_gpu_for_prediction", true}};
  EXPECT_FALSE(booster_sub_uses_gpus());
  set_num_gpus_per_model_hook(nullptr);
}

}  // namespace
}  // namespace vennelcore::models
