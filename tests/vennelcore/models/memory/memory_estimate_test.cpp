// The XGBoost memory estimate: the usage-model features and their table
// mode, the usage-model search on a stub model, the direct estimate's worked
// examples on fixed host facts, and its two entry points. A binary of its
// own: the search refuses a process that has loaded XGBoost, as the models'
// tests do.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "framekit/csv/csv_reader.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/xgboost/memory_estimate.h"
#include "vennelcore/models/xgboost/memory_features.h"
#include "vennelcore/models/xgboost/memory_usage_model.h"
#include "vennelcore/pools/guards.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;
namespace fs = std::filesystem;
// A double, so that products such as 14 * kGiB are exact and can be compared with
// EXPECT_DOUBLE_EQ.
constexpr double kGiB = 1073741824.0;

// Fixed GPU facts in place of the host's. The total covers all GPUs together, so a test that wants
// 16 GiB on each of two passes 32 GiB.
GpuMemoryFacts gpus(std::int64_t per_experiment, double total) {
  return {.gpus_per_experiment = [per_experiment] { return per_experiment; },
          .totalmem_gpus = [total] { return total; }};
}

// With its default policy this param passes the filter of type 1; with "lossguide" it passes that
// of types 2 and 3. Tests vary one key at a time from here.
Value one_gpu(const char* policy = "depthwise") {
  return Value::dict({{"n_gpus", 1}, {"tree_method", "gpu_hist"}, {"grow_policy", policy}});
}

// Reads whole-number and real cells alike as a double, so a value check through it says nothing
// about the column's type. Tests that care about the type ask ltype() separately.
double at(const fk::Frame& f, const char* col, std::size_t row = 0) {
  return f.column(col).get(row).as_double();
}

// Inputs are tiny so that the features can be worked out by hand, and the column order is pinned
// along with the values.
TEST(UsageFeatures, WorkedExampleAndLayout) {
  testing::load_settings();
  const fk::Frame row = memory_data_gen({10, 2}, 3, 5, Value(1), Value(2), one_gpu(), gpus(2, 32 * kGiB));
  EXPECT_EQ(row.ncols(), 21u);
  EXPECT_EQ(row.names().back(), "Job Number");
  // The test share is 5 held-out rows over 10 training rows.
  EXPECT_DOUBLE_EQ(at(row, "test_size"), 0.5);
  // 32 GiB over two GPUs is 16 GiB each, and the row carries 2 GiB less than that.
  EXPECT_DOUBLE_EQ(at(row, "max_gpu_memory_usage"), 14 * kGiB);
  EXPECT_EQ(row.column("n_informative").get(0).as_string(), "0");

  const fk::Frame f = memory_feature_gen({.df = &row, .type = 1});
  // Exact order matters as well as the names: the usage model gets its features as a plain vector,
  // and the stub below reads the column count by position.
  EXPECT_EQ(f.names(),
            (std::vector<std::string>{"algo", "n_gpus", "rows", "columns", "nclasses", "iterations", "depth",
                                      "max_bin", "max_gpu_memory_usage", "f1", "f2", "f3", "f4", "ftot", "f5",
                                      "f6", "nfeatures1a", "nfeatures2a"}));
  ASSERT_EQ(f.nrows(), 1u);
  // The values hang together: ftot is f1 + f2 + f3 + f4 = 384 + 40 + 120 + 440 = 984, while f5 and
  // f6 are twice f2 and f3.
  const std::vector<std::pair<const char*, double>> want = {{"f1", 384},
                                                            {"f2", 40},
                                                            {"f3", 120},
                                                            {"f4", 440},
                                                            {"ftot", 984},
                                                            {"f5", 80},
                                                            {"f6", 240},
                                                            {"nfeatures1a", 10.0 / 272},
                                                            {"nfeatures2a", 10.0 / 272}};
  for (const auto& [col, v] : want) EXPECT_DOUBLE_EQ(at(f, col), v) << col;
  // Whole-number inputs keep the counts whole; the test share makes reals.
  for (const char* col : {"f1", "f2", "f4", "f5"}) EXPECT_EQ(f.column(col).ltype(), fk::LType::int_) << col;
  // These must be real even where the value is whole, as with f3 = 120, because the type follows
  // from the inputs and not from the result.
  for (const char* col : {"f3", "ftot", "f6", "nfeatures1a", "nfeatures2a"})
    EXPECT_EQ(f.column(col).ltype(), fk::LType::real) << col;
  // A depth the plan does not give is missing: f1 is a real then.
  const fk::Frame no_depth = memory_data_gen({10, 2}, 3, 5, Value(), Value(2), one_gpu(), gpus(2, 32 * kGiB));
  const fk::Frame nd = memory_feature_gen({.df = &no_depth, .type = 1});
  EXPECT_EQ(nd.column("f1").ltype(), fk::LType::real);
  // f2 does not depend on the depth, so a missing depth leaves it whole; only the features
  // computed from the depth change type.
  EXPECT_EQ(nd.column("f2").ltype(), fk::LType::int_);
  // Depth 0 still costs 2^3 per bin; two classes count as one.
  const fk::Frame row0 = memory_data_gen({10, 1}, 2, 10, Value(0), Value(1), one_gpu(), gpus(1, 2 * kGiB));
  EXPECT_DOUBLE_EQ(at(memory_feature_gen({.df = &row0, .type = 1}), "f1"), 16);
}

TEST(UsageFeatures, RowsOfOtherTypesAreDropped) {
  testing::load_settings();
  // Each case differs from an accepted plan in one respect. Type 1 takes "depthwise" and types 2
  // and 3 both take "lossguide"; more than one GPU, or a tree method that is absent or not
  // "gpu_hist", drops the row for type 1.
  struct Case {
    Value param;
    std::int64_t type;
    double total;
    std::size_t rows;
  } cases[] = {
      {Value::dict({{"n_gpus", 2}, {"tree_method", "gpu_hist"}, {"grow_policy", "depthwise"}}), 1, 8 * kGiB,
       0},
      {Value::dict({{"n_gpus", 1}, {"grow_policy", "depthwise"}}), 1, 8 * kGiB, 0},
      {Value::dict({{"n_gpus", 1}, {"tree_method", "hist"}, {"grow_policy", "depthwise"}}), 1, 8 * kGiB, 0},
      {one_gpu("lossguide"), 1, 8 * kGiB, 0},
      {one_gpu("lossguide"), 2, 8 * kGiB, 1},
      {one_gpu("lossguide"), 3, 8 * kGiB, 1},
      {one_gpu(), 1, kGiB, 0},  // no GPU memory left for the fit
  };
  for (const auto& c : cases) {
    // Building the row succeeds for every case, even without a tree_method; the filtering happens
    // in memory_feature_gen.
    const fk::Frame row = memory_data_gen({100, 5}, 2, 50, Value(6), Value(256), c.param, gpus(1, c.total));
    const fk::Frame f = memory_feature_gen({.df = &row, .type = c.type});
    EXPECT_EQ(f.nrows(), c.rows) << py_repr(c.param) << " type " << c.type;
    // A frame emptied by the filter keeps all 18 feature columns, so callers can test nrows()
    // without losing the layout.
    EXPECT_EQ(f.ncols(), 18u);
  }
  const fk::Frame row = memory_data_gen({100, 5}, 2, 50, Value(6), Value(256), one_gpu(), gpus(1, 8 * kGiB));
  try {
    // The type has no usable default: leaving it out raises an error instead of picking a grow
    // policy.
    memory_feature_gen({.df = &row});
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "No type passed to memory_feature_gen()");
  }
  // An empty param is an error, unlike the missing tree_method above, which only costs the row.
  EXPECT_THROW(memory_data_gen({100, 5}, 2, 50, Value(6), Value(256), Value::dict(), gpus(1, kGiB)),
               KeyError);
  // The row count divides the held-out rows for the test share, so zero training rows cannot give
  // a row.
  EXPECT_THROW(memory_data_gen({0, 5}, 2, 50, Value(6), Value(256), one_gpu(), gpus(1, kGiB)),
               ZeroDivisionError);
  // The total memory is divided by the experiment's GPUs, so a count of zero raises an error too.
  EXPECT_THROW(memory_data_gen({10, 5}, 2, 50, Value(6), Value(256), one_gpu(), gpus(0, kGiB)),
               ZeroDivisionError);
}

// Three runs are laid out so that each filter and each sort order gives a different answer: by
// trun the column counts run 20, 30, 10, and by GPU memory 30, 10, 20.
TEST(UsageFeatures, TableModeWritesTheExtracts) {
  testing::load_settings();
  const fs::path root = testing::scratch_dir() / "usage_table";
  fs::create_directories(root / "tests" / "usage");
  {
    // The inner scope closes the stream, so the table is flushed to disk before memory_feature_gen
    // reads it.
    std::ofstream out(root / "tests" / "usage" / "merged.csv");
    out << "algo,n_gpus,sparsity,rows,columns,test_size,nclasses,n_informative,iterations,tree_method,depth,"
           "max_bin,grow_policy,trun,max_cpu_memory_usage,max_gpu_memory_usage,start_cpu_memory_usage,"
           "start_gpu_memory_usage,best_ntree_limit,best_iteration,Job Number\n"
           "xgb,1,0,1000,10,0.1,2,0,6,gpu_hist,6,256,depthwise,3.0,0,5e8,0,0,0,0,1\n"
           "xgb,1,0,1000,20,0.1,2,0,5,gpu_hist,6,256,lossguide,1.0,0,1e30,0,0,0,0,2\n"
           "xgb,1,0,1000,30,0.1,2,0,2,gpu_hist,6,256,lossguide,2.0,0,2e8,0,0,0,0,3\n";
  }
  // Type 2 leaves the two lossguide runs, and the 1e30 reading removes one of them, so only the
  // 30-column run remains.
  const fk::Frame f = memory_feature_gen({.read_file = true, .write_file = true, .type = 2, .root = root});
  ASSERT_EQ(f.nrows(), 1u) << "1e30 is no measurement; the depthwise run is of the other type";
  EXPECT_DOUBLE_EQ(at(f, "columns"), 30);
  // This extract has its own filter: it ignores the memory reading, so the 1e30 run stays, and it
  // drops the run with 6 iterations while 5 still passes. Rows are ordered by rising trun.
  const fk::Frame trun = fk::read_csv((root / "tests/usage/merged_trun.csv").string());
  ASSERT_EQ(trun.nrows(), 2u) << "6 iterations are too many";
  EXPECT_DOUBLE_EQ(at(trun, "trun", 0), 1.0);
  EXPECT_DOUBLE_EQ(at(trun, "trun", 1), 2.0);
  // No run is filtered out here; the order is by rising GPU memory: 2e8, 5e8, 1e30, hence 30
  // columns first and 20 last.
  const fk::Frame sorted = fk::read_csv((root / "tests/usage/merged_sorted.csv").string());
  ASSERT_EQ(sorted.nrows(), 3u);
  EXPECT_DOUBLE_EQ(at(sorted, "columns", 0), 30);
  EXPECT_DOUBLE_EQ(at(sorted, "columns", 2), 20);
  // The type is part of this file's name.
  EXPECT_TRUE(fs::exists(root / "tests/usage/merged_extra_predict_maxgpumemoryusage_2.csv"));
}

// A usage model whose estimate is a function of the column count.
class StubUsage final : public GpuUsageModel {
 public:
  explicit StubUsage(std::function<double(double)> f) : f_(std::move(f)) {}
  // The column count must be the first feature handed to the model. at() throws on an empty row
  // instead of reading past its end.
  double predict(const std::vector<float>& row) const override { return f_(row.at(0)); }

 private:
  std::function<double(double)> f_;
};

// Fixture for the search: it swaps the process-wide model loader for a stub and turns the search's
// setting on.
class UsageSearch : public ::testing::Test {
 protected:
  // The loader is global to the process, so it is reset after each test; otherwise a stub would
  // answer in the next one.
  void TearDown() override { set_gpu_usage_model_loader(nullptr); }
  void stub(std::function<double(double)> f) {
    // The loader's lambda holds a shared pointer, which keeps the stub alive for as long as the
    // loader is installed. It returns the same stub for every type.
    auto m = std::make_shared<StubUsage>(std::move(f));
    set_gpu_usage_model_loader([m](std::int64_t) { return m; });
  }
  // Only the param varies. The plan's 50 columns do not bound the answer: the cases below expect
  // counts from 1 to 2097152.
  UsageSearchResult search(const Value& param = one_gpu()) {
    return max_features_from_pickled_model({100000, 50}, 2, 1000, Value(6), Value(256), param,
                                           gpus(1, budget));
  }
  const double budget = 16 * kGiB;
  // The settings are loaded before the fixture's own setting is changed, so
  // each test stands alone.
  struct Loaded {
    Loaded() { testing::load_settings(); }
  } loaded_;
  // Members are constructed in declaration order, so this must stay below loaded_: loading the
  // settings after it could undo the override.
  testing::Settings on_{{"xgb_memory_pickled_estimate", true}};
};

// The stub's estimate of 1 byte fits any budget, so an empty answer here can only mean that the
// search declined to run.
TEST_F(UsageSearch, DoesNotApply) {
  stub([](double) { return 1.0; });
  for (const Value& p :
       {Value::dict({{"n_gpus", 1}, {"tree_method", "gpu_hist"}}),
        Value::dict({{"n_gpus", 2}, {"tree_method", "gpu_hist"}, {"grow_policy", "depthwise"}}),
        Value::dict({{"n_gpus", 1}, {"tree_method", "hist"}, {"grow_policy", "depthwise"}})})
    EXPECT_FALSE(search(p).cols) << py_repr(p);
  {
    const testing::Settings off{{"xgb_memory_pickled_estimate", false}};
    EXPECT_FALSE(search().cols);
  }
  // A loader without a model gives three empty fields, which to_value() turns into a tuple of
  // three Nones, the form the direct estimate reads as "no count".
  set_gpu_usage_model_loader([](std::int64_t) -> std::shared_ptr<const GpuUsageModel> { return nullptr; });
  const UsageSearchResult none = search();
  EXPECT_FALSE(none.cols || none.estimate || none.per_gpu_memory);
  EXPECT_EQ(none.to_value(), Value::tuple({Value(), Value(), Value()}));
  // A model that fails to load counts as no answer: the error is swallowed, and the caller falls
  // back.
  set_gpu_usage_model_loader(
      [](std::int64_t) -> std::shared_ptr<const GpuUsageModel> { throw RuntimeError("corrupt model file"); });
  EXPECT_FALSE(search().cols);
  // Another grow policy loads no model: the first estimate has no type.
  EXPECT_THROW(search(one_gpu("leafwise")), ValueError);
}

TEST_F(UsageSearch, GrowthAndBisection) {
  struct Case {
    const char* what;
    std::function<double(double)> estimate;
    std::int64_t cols;
    std::function<double(double)> want_estimate;
  };
  const double b = budget;
  // Growth doubles from 1 column while the estimate stays low, so the first case ends at 2^21 =
  // 2097152. In the second, 32 columns take 0.15 of the budget and 64 take 0.5, which ends the
  // growth; 64 / 0.5 = 128, and the estimate is scaled along to the full budget, not asked again
  // (the stub would say 0.5). In the third, the answer is still 1 column, with an estimate of
  // twice the budget.
  const std::vector<Case> cases = {
      {"never above 0.3 of the budget: 21 doublings", [b](double) { return 0.1 * b; }, 2097152,
       [b](double) { return 0.1 * b; }},
      {"64 columns take half: scaled to the budget",
       [b](double c) { return c < 64 ? 0.3 * b * c / 64 : 0.5 * b; }, 128, [b](double) { return b; }},
      {"one column does not fit", [b](double) { return 2 * b; }, 1, [b](double) { return 2 * b; }},
      // 16 fits, 32 lies 5% above the budget: within the tolerance, 32 stands.
      {"a tolerated count above the budget", [b](double c) { return c <= 16 ? 0.01 * b * c : 1.05 * b; }, 32,
       [b](double) { return 1.05 * b; }},
      // 1024 fits with 0.2 of the budget, 2048 does not: the bisection from
      // 1 tries 1024, then 1536, which fits within the tolerance.
      {"bisection", [b](double c) { return c <= 1024 ? 0.2 * b * c / 1024 : b * c / 1600; }, 1536,
       [b](double) { return 0.96 * b; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stub(c.estimate);
    const UsageSearchResult r = search();
    ASSERT_TRUE(r.cols && r.estimate && r.per_gpu_memory);
    // The search measures against the GPU's full 16 GiB, without the 2 GiB that the feature row
    // takes off.
    EXPECT_DOUBLE_EQ(*r.per_gpu_memory, budget);
    EXPECT_EQ(*r.cols, c.cols);
    EXPECT_DOUBLE_EQ(*r.estimate, c.want_estimate(static_cast<double>(*r.cols)));
  }
}

TEST_F(UsageSearch, EstimateRefusals) {
  const StubUsage m([](double) { return 1.0; });
  // Type 3 is accepted by memory_feature_gen but not for a prediction.
  EXPECT_THROW(
      get_xgboost_memory_preds(3, &m, 100, 5, 2, 10, Value(6), Value(256), one_gpu(), gpus(1, 8 * kGiB)),
      ValueError);
  try {
    get_xgboost_memory_preds(1, nullptr, 100, 5, 2, 10, Value(6), Value(256), one_gpu(), gpus(1, 8 * kGiB));
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "model was None in max_features_from_pickled_model()");
  }
  // The type and the grow policy must agree for the row to survive the filter; then the model's
  // answer comes back unchanged.
  EXPECT_DOUBLE_EQ(get_xgboost_memory_preds(2, &m, 100, 5, 2, 10, Value(6), Value(256), one_gpu("lossguide"),
                                            gpus(1, 8 * kGiB)),
                   1.0);
}

// Host facts of the worked examples: 2 fits at a time, 64 GiB of memory,
// and two GPUs of 16 GiB, both the experiment's, one per model.
MemoryHostFacts facts(bool with_gpus, std::optional<Value> usage_answer = std::nullopt) {
  MemoryHostFacts f;
  f.max_workers = [](bool) { return std::int64_t{2}; };
  f.gpus_per_model = [with_gpus](const std::string&) { return std::int64_t{with_gpus ? 1 : 0}; };
  f.gpus_per_experiment = [] { return std::int64_t{2}; };
  f.totalmem_gpus = [] { return 32 * kGiB; };
  f.total_memory = [] { return 64 * kGiB; };
  // Without a given answer the search replies with three Nones, which makes the estimate use its
  // own formula. No model or worker is involved.
  f.usage_search = [usage_answer](const Value&) {
    return usage_answer.value_or(Value::tuple({Value(), Value(), Value()}));
  };
  return f;
}

// 1,000,000 training rows, 200,000 validation rows and 500 columns: the sizes behind all the
// hand-worked numbers below.
DirectEstimateArgs worked(Value param, bool disable_gpus = false) {
  return {.disable_gpus = disable_gpus,
          .train_df_shape = {1000000, 500},
          .valid_df_shape = MemoryShape{200000, 500},
          .num_classes = 2,
          .param = std::move(param)};
}

// There is no max_leaves key, so a depth of 0 needs one added by the test. The n_gpus of 0 does
// not keep the direct estimate off the GPU; the reduction's entry point does read it.
Value gbtree(std::int64_t depth = 6) {
  return Value::dict({{"booster", "gbtree"}, {"max_depth", depth}, {"max_bin", 256}, {"n_gpus", 0}});
}

TEST(DirectEstimate, WorkedExamples) {
  testing::load_settings();
  const MemoryEstimate cpu = xgboost_direct_memory_estimate(worked(gbtree(), true), facts(true));
  // Depth 6 gives 2^6 * 32 * 2 = 4096; two classes count as one.
  EXPECT_DOUBLE_EQ(cpu.overhead, 4096);
  // A quarter of what 64 GiB leaves after the overhead: (68719476736 - 4096) / 4.
  EXPECT_DOUBLE_EQ(cpu.actual_total_mem, 17179868160.0);
  // Twice the sum of 2 per training row and 12 per predicted row: (2,000,000 + 2,400,000) * 2.
  EXPECT_DOUBLE_EQ(cpu.per_feature_overhead, 8800000);
  EXPECT_DOUBLE_EQ(cpu.per_row_overhead, 44);
  // 500 columns at 8,800,000 each plus 1,000,000 rows at 44 each; the fixed overhead is not part
  // of this figure.
  EXPECT_DOUBLE_EQ(cpu.xgboost_memory_usage, 4444000000.0);
  // (17179868160 - 44,000,000) / 8,800,000 = 1947.3, cut down to a whole count.
  EXPECT_EQ(cpu.nfeatures_max, 1947);
  EXPECT_EQ(cpu.nfeatures_min, 1);
  // A host without GPUs for gbtree takes the CPU side too.
  EXPECT_EQ(xgboost_direct_memory_estimate(worked(gbtree()), facts(false)).nfeatures_max, 1947);

  const MemoryEstimate gpu = xgboost_direct_memory_estimate(worked(gbtree()), facts(true));
  EXPECT_DOUBLE_EQ(gpu.overhead, 2147483648.0);
  // The 32 GiB of both GPUs less the 2 GiB overhead.
  EXPECT_DOUBLE_EQ(gpu.actual_total_mem, 32212254720.0);
  // The CPU figure plus 524288, which is 64 * 256 * 32 for depth 6 and 256 bins.
  EXPECT_DOUBLE_EQ(gpu.per_feature_overhead, 9324288);
  EXPECT_DOUBLE_EQ(gpu.xgboost_memory_usage, 4706144000.0);
  // (32212254720 - 44,000,000) / 9324288 = 3449.9: the count is cut, not rounded.
  EXPECT_EQ(gpu.nfeatures_max, 3449);

  // The factor applies to the finished count: 1947 * 0.5 = 973.5, cut to 973.
  const testing::Settings half{{"nfeatures_max_factor", 0.5}};
  EXPECT_EQ(xgboost_direct_memory_estimate(worked(gbtree(), true), facts(true)).nfeatures_max, 973);
}

TEST(DirectEstimate, TreeShapesBoostersAndRows) {
  testing::load_settings();
  // Forces the CPU side and puts in the given param, so each case below differs from the worked
  // example only in what it sets.
  const auto cpu = [](Value param, DirectEstimateArgs a = worked(Value())) {
    a.disable_gpus = true;
    a.param = std::move(param);
    return xgboost_direct_memory_estimate(a, facts(false));
  };
  // Leaves give the depth: 256 leaves cost as depth 8.
  Value leaves = gbtree(0);
  leaves.set("max_leaves", 256);
  EXPECT_DOUBLE_EQ(cpu(leaves).overhead, 256 * 32 * 2);
  EXPECT_DOUBLE_EQ(cpu(gbtree(8)).overhead, 256 * 32 * 2);
  // On the CPU side neither a missing max_bin nor the number of trees changes the count.
  Value no_bins = gbtree();
  no_bins.erase("max_bin");
  no_bins.set("n_estimators", 5000);
  EXPECT_EQ(cpu(no_bins).nfeatures_max, 1947);
  // Three classes triple the trees.
  DirectEstimateArgs three = worked(Value());
  three.num_classes = 3;
  EXPECT_DOUBLE_EQ(cpu(gbtree(), three).overhead, 3 * 4096);
  // The lightgbm family fits on XGBoost's hist booster: it keeps the tree costs.
  Value lgbm = gbtree();
  lgbm.set("booster", "lightgbm");
  EXPECT_EQ(cpu(lgbm).nfeatures_max, 1947);
  // Other boosters cost 1 each: the count is the memory less the rows.
  const MemoryEstimate linear = cpu(Value::dict({{"booster", "gblinear"}}));
  EXPECT_DOUBLE_EQ(linear.per_feature_overhead, 1);
  EXPECT_DOUBLE_EQ(linear.xgboost_memory_usage, 1);
  EXPECT_EQ(linear.nfeatures_max, static_cast<std::int64_t>(linear.actual_total_mem - 1000000));
  // Without validation rows the fold's rows are predicted, else the training rows.
  DirectEstimateArgs fold = worked(Value());
  // With neither validation nor fold rows, 1,000,000 rows are predicted, so the 12 per row gives
  // 12e6 where it gave 2.4e6 before.
  fold.valid_df_shape.reset();
  fold.max_fold_valid_rows = 200000;
  EXPECT_EQ(cpu(gbtree(), fold).nfeatures_max, 1947);
  fold.max_fold_valid_rows.reset();
  EXPECT_DOUBLE_EQ(cpu(gbtree(), fold).per_feature_overhead, (2e6 + 12e6) * 2);
  // Too little memory still leaves one feature.
  MemoryHostFacts small = facts(false);
  small.total_memory = [] { return 1e6; };
  DirectEstimateArgs a = worked(gbtree(), true);
  // 1e6 bytes do not even cover the 44,000,000 for the rows, so the formula goes negative and the
  // lower bound of 1 takes over.
  EXPECT_EQ(xgboost_direct_memory_estimate(a, small).nfeatures_max, 1);
  // A tree without depth or leaves.
  Value flat = gbtree(0);
  // A max_leaves of 0 is a bad value, while an absent key is a KeyError: the key is looked up only
  // once the depth is 0.
  flat.set("max_leaves", 0);
  EXPECT_THROW(cpu(flat), ValueError);
  Value no_leaves = gbtree(0);
  EXPECT_THROW(cpu(no_leaves), KeyError);
}

TEST(DirectEstimate, UsageModelCount) {
  testing::load_settings();
  const testing::Settings on{{"xgb_memory_pickled_estimate", true}};
  // The search's first two values replace the formula's 3449 and 4706144000.
  const MemoryEstimate e = xgboost_direct_memory_estimate(
      worked(gbtree()), facts(true, Value::tuple({Value(5000), Value(7e9), Value(1.0)})));
  EXPECT_EQ(e.nfeatures_max, 5000);
  EXPECT_DOUBLE_EQ(e.xgboost_memory_usage, 7e9);
  {
    // The factor also scales a count that came from the usage model: 5000 * 0.5 = 2500. The block
    // ends the override before the checks that follow.
    const testing::Settings half{{"nfeatures_max_factor", 0.5}};
    EXPECT_EQ(xgboost_direct_memory_estimate(worked(gbtree()),
                                             facts(true, Value::tuple({Value(5000), Value(7e9), Value(1.0)})))
                  .nfeatures_max,
              2500);
  }
  // No count: the formula's.
  EXPECT_EQ(xgboost_direct_memory_estimate(worked(gbtree()), facts(true)).nfeatures_max, 3449);
  // The answer is unpacked as exactly three values, so a shorter tuple is an error and not a
  // missing count.
  EXPECT_THROW(
      xgboost_direct_memory_estimate(worked(gbtree()), facts(true, Value::tuple({Value(1), Value(2)}))),
      ValueError);
}

TEST(MemoryEntryPoints, OneLevelDeeperOnACopy) {
  testing::load_settings();
  const MemoryHostFacts f = facts(false);
  const auto deeper = [&](const Value& param, Value depth = Value(), Value bins = Value()) {
    return xgboost_memory_estimate(true, {1000000, 500}, MemoryShape{200000, 500}, 2, std::nullopt, depth,
                                   bins, param, f);
  };
  // Depth 6 is estimated as 7, hence 128 * 32 * 2. The caller's param must still say 6 afterwards,
  // or the deeper tree would leak into the fit.
  const Value six = gbtree(6);
  EXPECT_DOUBLE_EQ(deeper(six).overhead, 128 * 32 * 2);
  EXPECT_EQ(six.get("max_depth"), Value(6));
  // The separate depth and bins arguments do not override the param: 2 and 16 change nothing.
  EXPECT_DOUBLE_EQ(deeper(six, Value(2), Value(16)).overhead, deeper(six).overhead);
  // With a depth of 0 the leaves are doubled instead, 64 to 128, which is the same one level.
  Value leaves = gbtree(0);
  leaves.set("max_leaves", 64);
  EXPECT_DOUBLE_EQ(deeper(leaves).overhead, 128 * 32 * 2);
  EXPECT_EQ(leaves.get("max_leaves"), Value(64));
  try {
    deeper(Value());
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Expect param not None");
  }
  // Without a max_depth there is nothing to deepen, so a missing key is an error, not a default.
  EXPECT_THROW(deeper(Value::dict({{"booster", "gbtree"}})), KeyError);
}

// Here the param's own n_gpus chooses the side, on a host that does have GPUs, and the class count
// comes from the param too.
TEST(MemoryEntryPoints, ReductionReadsItsMap) {
  testing::load_settings();
  MemoryHostFacts f = facts(true);
  const auto alt = [&](Value params) {
    return xgboost_direct_memory_estimate_alt({1000000, 500}, MemoryShape{200000, 500}, params, f);
  };
  EXPECT_EQ(alt(gbtree()).nfeatures_max, 1947) << "n_gpus 0: the CPU estimate";
  Value two = gbtree();
  two.set("n_gpus", 2);
  EXPECT_EQ(alt(two).nfeatures_max, 3449);
  // num_classes wins over classes when both are given, and with neither the count is 1; each class
  // costs another 4096.
  for (const auto& [extra, classes] : std::vector<std::pair<ValueMap, double>>{
           {{{"classes", 5}}, 5}, {{{"num_classes", 3}, {"classes", 5}}, 3}, {{}, 1}}) {
    Value p = gbtree();
    for (const auto& [k, v] : extra) p.set(k, v);
    EXPECT_DOUBLE_EQ(alt(p).overhead, 64 * 32 * 2 * classes);
  }
  // n_gpus decides the side, so its absence is an error and not taken as 0.
  Value no_gpus = gbtree();
  no_gpus.erase("n_gpus");
  EXPECT_THROW(alt(no_gpus), KeyError);
}

// The live search runs in a one-task worker (or in this process under
// `use_dummy_pool_onetask`) and sees this process's settings: with the
// estimate's setting off the worker answers nothing, with it on the search
// goes on there and its own failure comes back (this host's GPU count, or
// the missing usage-model type of a "leafwise" policy).
TEST_F(UsageSearch, LiveSearchRunsInAWorkerWithTheCallersSettings) {
  // The task is registered before the live search that runs it in the one-task pool.
  register_usage_search_task();
  const MemoryHostFacts live = live_memory_host_facts();
  // The same order as the search's own arguments: shape, classes, held-out rows, depth, bins,
  // param.
  const Value args = Value::tuple({Value::tuple({Value(100000), Value(50)}), Value(2), Value(1000), Value(6),
                                   Value(256), one_gpu("leafwise")});
  const Value none = Value::tuple({Value(), Value(), Value()});
  for (const bool in_process : {false, true}) {
    const testing::Settings s{{"use_dummy_pool_onetask", in_process}, {"onetask_trials", 1}};
    // Only the base class is checked, because which failure comes first depends on the host's
    // GPUs.
    EXPECT_THROW(live.usage_search(args), Exception) << in_process;
    const testing::Settings off{{"xgb_memory_pickled_estimate", false}};
    EXPECT_EQ(live.usage_search(args), none) << in_process;
  }
}

// Last: it marks the libraries loaded in this process.
TEST_F(UsageSearch, RefusesAProcessHoldingALibrary) {
  stub([](double) { return 1.0; });
  // The mark is process-wide and outlives this test, so a new UsageSearch test that expects a
  // search to run belongs above this one.
  pools::note_library_loaded(pools::BoostingLibrary::xgboost);
  try {
    search();
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "xgboost in sys modules");
  }
  // Both libraries are marked by now and the message names lightgbm, so that check comes before
  // the one for xgboost.
  pools::note_library_loaded(pools::BoostingLibrary::lightgbm);
  try {
    search();
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "lightgbm in sys modules");
  }
  // With the setting off nothing is asked.
  const testing::Settings off{{"xgb_memory_pickled_estimate", false}};
  // The setting is read before the library checks: with both marks in place the search returns
  // empty instead of throwing.
  EXPECT_FALSE(search().cols);
}

}  // namespace
}  // namespace vennelcore::models
