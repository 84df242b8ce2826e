// The stacked base-models record: construction checks and fields, the
// class order shared by the ensemble, the pools models are routed to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/base/class_order.h"
#include "vennelcore/ensemble/base/pool_table.h"
#include "vennelcore/ensemble/base/stacked_base_models.h"
#include "vennelcore/ensemble/ensemble_test_util.h"
#include "vennelcore/models/base/catalogue.h"

namespace vennelcore::ensemble {
namespace {

namespace fs = std::filesystem;
namespace fk = framekit;

// Encodes `y` and copies the codes into a plain vector, so that a failed `EXPECT_EQ` prints both
// sequences. The codes are read as `std::int64_t`.
std::vector<std::int64_t> codes_of(const ClassOrder& order, const fk::NdArray& y) {
  const fk::NdArray c = order.encode(y);
  // The two iterators come from separate calls to `values`, so both must point into the storage of
  // `c`; the named local keeps that storage alive during the copy.
  return std::vector<std::int64_t>(c.values<std::int64_t>().begin(), c.values<std::int64_t>().end());
}

TEST(ClassOrder, ClassesAreTheSortedDistinctLabelsNumbersByValueTextsByCodePoint) {
  using Labels = std::optional<std::vector<std::string>>;
  // `labels` are the labels handed in, or nullopt to take them from `y`. `order` is the expected
  // sorted list, and `codes` holds, for each element of `y`, its position in that list: "c", "a"
  // against a, b, c gives 2, 0.
  struct Case {
    const char* what;
    Labels labels;
    fk::NdArray y;
    std::vector<std::string> order;
    std::vector<std::int64_t> codes;
  } cases[] = {
      {"given labels are sorted",
       Labels({"b", "a", "c"}),
       fk::NdArray::from_strings({"c", "a"}),
       {"a", "b", "c"},
       {2, 0}},
      {"the target's own values", std::nullopt, fk::NdArray::from_strings({"c", "a"}), {"a", "c"}, {1, 0}},
      // By code point: a digit run is no number in a text label.
      {"texts by code point",
       std::nullopt,
       fk::NdArray::from_strings({"a10", "a2", "a1", "a2"}),
       {"a1", "a10", "a2"},
       {1, 2, 0, 2}},
      {"repeated labels are one class",
       Labels({"y", "x", "y"}),
       fk::NdArray::from_strings({"y", "x"}),
       {"x", "y"},
       {1, 0}},
      {"integers by value",
       std::nullopt,
       fk::NdArray::from_vector(std::vector<std::int64_t>{10, 9, -1, -2}),
       {"-2", "-1", "9", "10"},
       {3, 2, 1, 0}},
      {"reals by value",
       std::nullopt,
       fk::NdArray::from_vector(std::vector<double>{1.5, 1.25, 10.0}),
       {"1.25", "1.5", "10.0"},
       {1, 0, 2}},
      {"numeric labels by value",
       Labels({"10", "9", "2"}),
       fk::NdArray::from_vector(std::vector<std::int64_t>{2, 10}),
       {"2", "9", "10"},
       {0, 2}},
      // A whole real matches the integer label.
      {"a whole real",
       Labels({"10", "9"}),
       fk::NdArray::from_vector(std::vector<double>{10.0}),
       {"9", "10"},
       {1}},
  };
  // The integer case tells the two sort rules apart: by value the order is -2, -1, 9, 10, so 10,
  // 9, -1, -2 encode to 3, 2, 1, 0, whereas a text sort would put "-1" first and "10" before "9".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ClassOrder order = ClassOrder::of(c.labels, c.y);
    EXPECT_EQ(order.labels(), c.order);
    EXPECT_EQ(codes_of(order, c.y), c.codes);
  }
  // A value outside the labels is refused by name.
  try {
    // Both calls sit inside the try, so the test accepts the refusal from either `of` or `encode`.
    ClassOrder::of(Labels({"b", "a"}), fk::NdArray::from_strings({"a", "zz"}))
        .encode(fk::NdArray::from_strings({"a", "zz"}));
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("zz"), std::string::npos);
  }
  // A stored order is taken back as it was saved.
  EXPECT_EQ(codes_of(ClassOrder({"b", "a", "c"}), fk::NdArray::from_strings({"c", "a"})),
            (std::vector<std::int64_t>{2, 1}));
  // Here digit runs compare as numbers, 2 before 10, unlike the text order of `ClassOrder` above,
  // which puts "a10" before "a2".
  EXPECT_TRUE(natural_less("x2y", "x10y"));
  EXPECT_FALSE(natural_less("b", "a1"));
}

// Models whose class names stand for the families, for the pool routing.
class NamedModel final : public models::MainModel {
 public:
  // The cases differ only in the name passed here, so the pool kind has to follow from
  // `class_name()`; the remaining arguments are the least the base constructor is given.
  explicit NamedModel(std::string name)
      : MainModel(system::RundriverRuntimeContext::make(std::nullopt), std::nullopt, std::nullopt,
                  {{"n_gpus", 0}}),
        name_(std::move(name)) {}
  std::string class_name() const override { return name_; }

 private:
  std::string name_;
};

class Record : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    context_ = system::RundriverRuntimeContext::make(dir_.string(), "exp", dir_.string());
  }
  // The booster is overwritten whatever the caller passes, but `n_gpus` is filled in only when
  // absent, so a test can ask for 2 GPUs and keep them. `params` is taken by value, which leaves
  // the caller's map unchanged.
  std::shared_ptr<models::MainModel> mean_model(ValueMap params = {}) {
    params.set("booster", "rulefit");
    if (!params.contains(Value("n_gpus"))) params.set("n_gpus", 0);
    return models::make_model("RuleFitModel", context_, std::nullopt, std::nullopt, params);
  }
  std::shared_ptr<system::RundriverRuntimeContext> context_;
};

TEST_F(Record, EachFamilyGoesToThePoolOfItsKindAndDevice) {
  const struct {
    const char* cls;
    const char* kind;
  } kinds[] = {{"XGBoostModel", "XGB"},   {"GLMModel", "XGB"},       {"GLMModelDefaultsQuick", "XGB"},
               {"LightGBMModel", "LGBM"}, {"RuleFitModel", "LGBM"},  {"TensorFlowModel", "TF"},
               {"FTRLModel", "OTHER"},    {"SomethingElse", "OTHER"}};
  for (const auto& k : kinds) EXPECT_EQ(NamedModel(k.cls).pool_kind(), k.kind) << k.cls;
  // The flag alone moves a kind between pools: XGB goes from 0 to 4. The indices are pinned as
  // numbers, so reordering the pools breaks these checks.
  EXPECT_EQ(stacking_pool_of("XGB", true), 0u);
  EXPECT_EQ(stacking_pool_of("XGB", false), 4u);
  EXPECT_EQ(stacking_pool_of("TF", false), 5u);
  EXPECT_EQ(stacking_pool_of("LGBM", false), 6u);
  EXPECT_EQ(stacking_pool_of("OTHER", true), 3u);
}

// Some cases break two rules at once, and the expected text shows which check comes first: with
// both sources and both fold forms given, the complaint is about the sources. Presence counts
// rather than content, so an empty population is a source and `num_folds` 0 is a given count. In
// the last case the null model is not counted, leaving two models for three paths.
TEST_F(Record, ConstructionChecksInTheirOrder) {
  auto m = mean_model();
  const FoldSets two_sets(2, utils::FoldSet(5, utils::Fold{{0}, {1}}));
  const struct {
    const char* what;
    StackedBaseModelsArgs args;
    std::string text;
  } cases[] = {
      {"both sources (and both fold forms)",
       {.models = std::vector{m},
        .population = std::vector<evolution::IndividualPtr>{},
        .folds = two_sets,
        .num_folds = 3},
       "only one of models, population can be provided"},
      {"no source", {}, "at least one of models, population must be provided"},
      {"folds and num_folds 0",
       {.models = std::vector{m}, .folds = two_sets, .num_folds = 0},
       "Only one of folds or num_folds can be given."},
      {"pipelines with a population",
       {.unfitted_pipeline_paths = std::vector<std::optional<std::string>>{std::nullopt},
        .population = std::vector<evolution::IndividualPtr>{},
        .param = Value::dict()},
       "cannot provide pipelines and population"},
      {"population without parameters",
       {.population = std::vector<evolution::IndividualPtr>{}},
       "need base parameters"},
      {"three paths for two models",
       {.models = std::vector<std::shared_ptr<models::MainModel>>{m, nullptr, m},
        .unfitted_pipeline_paths = std::vector<std::optional<std::string>>(3)},
       ""},
  };
  for (const auto& c : cases) {
    try {
      // A constructor that succeeds records a failure without leaving the loop, so the remaining
      // cases still run.
      StackedBaseModels b(c.args);
      ADD_FAILURE() << c.what;
    } catch (const Error& e) {
      // The whole message is compared, so the mismatch in the number of paths must carry an empty
      // one.
      EXPECT_EQ(std::string(e.what()), c.text) << c.what;
    }
  }
}

TEST_F(Record, FieldsAfterConstruction) {
  std::shared_ptr<models::MainModel> plain =
      models::make_model("RuleFitModel", context_, std::nullopt, std::nullopt, {{"n_gpus", 0}});
  // Replaces the parameters with a default `Value`, so the `n_gpus` of 0 expected below cannot be
  // read from the caller's model.
  plain->params = Value();
  auto gpu = mean_model({{"n_gpus", 2}});
  const FoldSets two_sets(2, utils::FoldSet(5, utils::Fold{{0}, {1}}));
  // The null entry in the middle is dropped, which puts the copy of `gpu` at index 1 instead of 2.
  StackedBaseModels b({.models = std::vector<std::shared_ptr<models::MainModel>>{plain, nullptr, gpu},
                       .context = context_,
                       .folds = two_sets,
                       .seed = -1,
                       .kwargs = {{"logger", 1}, {"task", 2}, {"x", 3}}});
  // Copies of the two models, in order, with their GPU keys.
  ASSERT_EQ(b.models.size(), 2u);
  EXPECT_NE(b.models[1].get(), gpu.get());
  EXPECT_EQ(b.models[0]->params.get(Value("n_gpus")), Value(0));
  EXPECT_EQ(b.models[1]->params.get(Value("n_gpus")), Value(2));
  // No `gpu_id` was passed in this test; it is expected to be filled in as 0.
  EXPECT_EQ(b.models[1]->params.get(Value("gpu_id")), Value(0));
  // No paths were given, yet the list has one entry per kept model.
  EXPECT_EQ(b.unfitted_pipeline_paths.size(), 2u);
  EXPECT_EQ(b.model_names, (std::vector<std::string>{"RuleFitModel", "RuleFitModel"}));
  // The count comes from the folds themselves: 2 sets of 5 folds make 10.
  EXPECT_EQ(b.num_folds, 10);
  // The seed of -1 is not kept but replaced by one from 0 to 100000, both ends included; the 7
  // given to `other` below stays as it is.
  EXPECT_GE(b.seed, 0);
  EXPECT_LE(b.seed, 100000);
  // Of the three entries passed, `logger`, `task` and `x`, one is left.
  EXPECT_EQ(b.kwargs.size(), 1u);
  EXPECT_EQ(b.id.rfind("stacked_base_", 0), 0u);
  // 13 is the length of the prefix "stacked_base_"; 36 more characters follow it.
  EXPECT_EQ(b.id.size(), 13u + 36u);
  StackedBaseModels other({.models = std::vector{gpu}, .context = context_, .seed = 7});
  EXPECT_NE(other.id, b.id);
  EXPECT_EQ(other.seed, 7);
  // With neither folds nor a count given, the field stays empty instead of taking a default.
  EXPECT_FALSE(other.num_folds.has_value());
  // The pools' processor.
  Value out = Value::dict();
  // The first item is the key and the second its value; the third is ignored. A list without a
  // second item raises `IndexError`.
  StackedBaseModels::model_info_assign(out, Value::list({Value("k"), Value("p"), Value("q")}));
  EXPECT_EQ(out.get(Value("k")), Value("p"));
  EXPECT_THROW(StackedBaseModels::model_info_assign(out, Value::list({Value("k")})), IndexError);
}

// A pipeline file handed in belongs to the record: `remove_models` removes
// it (twice is harmless), while a record that merely goes removes only the
// files it wrote itself.
TEST_F(Record, CallerPipelineFilesGoWithRemoveModelsOnly) {
  const std::string given = path("caller_pipe.pickle");
  { std::ofstream(given) << "x"; }
  // Each call builds a new record over the same path. The returned object is constructed directly
  // in the caller's variable, so no temporary record is destroyed on the way and disturbs the file
  // checks.
  const auto record = [&] {
    return StackedBaseModels({.models = std::vector{mean_model()},
                              .unfitted_pipeline_paths = std::vector<std::optional<std::string>>{given}});
  };
  { StackedBaseModels kept = record(); }
  // The record's destructor has already run at the end of the block above, so this shows that
  // destruction alone leaves the caller's file in place.
  EXPECT_TRUE(fs::exists(given));
  StackedBaseModels b = record();
  b.remove_models();
  b.remove_models();
  EXPECT_FALSE(fs::exists(given));
}

}  // namespace
}  // namespace vennelcore::ensemble
