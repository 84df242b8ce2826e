// The estimator's settings: the wrapper's defaults, the split into named and
// extra arguments, and what reaches the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/xgboost/params.h"

namespace vennelcore::models {
namespace {

using core::Value;

TEST(XgbParams, DefaultsAndExtraArguments) {
  // One argument the wrapper names and one it does not, so the split between named settings and
  // kwargs shows in a single call.
  const auto s = xgb_settings(XgbKind::classifier,
                              Value::dict({{Value("max_depth"), Value(3)}, {Value("n_gpus"), Value(0)}}));
  const Value p = xgb_get_params(s);
  EXPECT_EQ(p.get(Value("objective")).as_string(), "binary:logistic");
  EXPECT_EQ(p.get(Value("n_estimators")).as_int(), 100);
  // NaN is unequal even to itself, so the default has to be tested with isnan rather than
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(p.get(Value("missing")).as_double()));
  // A setting nobody gave is still present as null here; xgb_library_params leaves such nulls out,
  // as the list in LibraryParameters shows.
  EXPECT_TRUE(p.get(Value("learning_rate")).is_null());
  EXPECT_EQ(p.get(Value("max_depth")).as_int(), 3);
  // Only the argument the wrapper does not name is an extra one.
  EXPECT_EQ(core::py_repr(s.kwargs), "{'n_gpus': 0}");
  // The order of the map is part of the contract: the library pairs are compared in order further
  // down, and objective leads there too.
  EXPECT_EQ(p.as_dict().item(0).first.as_string(), "objective");
  EXPECT_EQ(p.as_dict().item(1).first.as_string(), "use_label_encoder");
  // Passing none instead of a dict is allowed and yields the defaults, with the objective chosen
  // by the estimator's kind.
  EXPECT_EQ(
      xgb_get_params(xgb_settings(XgbKind::regressor, Value::none())).get(Value("objective")).as_string(),
      "reg:squarederror");
}

TEST(XgbParams, LibraryParameters) {
  // The settings are given in a mixed order, with GPU values, keywords that belong to other tools
  // and a few real extras, so that filtering, translation and ordering are all exercised by one
  // call.
  const Value params = xgb_get_params(xgb_settings(
      XgbKind::regressor, Value::dict({{Value("tree_method"), Value("gpu_hist")},
                                       {Value("predictor"), Value("gpu_predictor")},
                                       {Value("gpu_id"), Value(0)},
                                       {Value("n_gpus"), Value(2)},
                                       {Value("single_precision_histogram"), Value(true)},
                                       {Value("eval_metric"), Value::list({Value("rmse"), Value("mae")})},
                                       {Value("updater"), Value("grow_gpu_hist,prune")},
                                       {Value("learning_rate"), Value(0.1)},
                                       {Value("monotone_constraints"), Value("(1,0,-1)")},
                                       {Value("enable_categorical"), Value(true)},
                                       {Value("num_classes"), Value(1)},
                                       {Value("model_origin"), Value("RANDOM")},
                                       {Value("ngenes_max"), Value(8)},
                                       {Value("nfeature"), Value(20)},
                                       {Value("seed_per_iteration"), Value(true)},
                                       {Value("boosting_type"), Value("gbdt")},
                                       {Value("min_child_samples"), Value(1)},
                                       {Value("min_data_in_bin"), Value(1)},
                                       {Value("max_drop"), Value(50)},
                                       {Value("is_unbalance"), Value(true)},
                                       {Value("fair_c"), Value(0.5)},
                                       {Value("metric"), Value("rmse")},
                                       {Value("rate_drop"), Value(0.1)},
                                       {Value("skip_drop"), Value(0.5)},
                                       // the search task's keywords, which reach the model's parameters
                                       {Value("tmp_dir"), Value("/tmp/x")},
                                       {Value("max_workers"), Value(3)},
                                       {Value("trigger_size"), Value(0.5)},
                                       {Value("output_features_to_drop_more"), Value::list({"a"})},
                                       {Value("validate_parameters"), Value(false)}})));
  // The vector is compared whole, so order and repeats count. Named settings come first, in the
  // wrapper's order and not the caller's. The extras follow: updater and seed_per_iteration, then
  // eval_metric, which was given before them but moves behind, one pair for each list item. The
  // updater list is translated item by item, so grow_gpu_hist changes and prune stays.
  // validate_parameters closes the list as "True" even though the caller passed false. Defaults
  // such as n_estimators are not handed over, and rate_drop and skip_drop are missing because no
  // dart booster was asked for.
  const XgbParamPairs want = {
      {"objective", "reg:squarederror"},
      {"learning_rate", "0.1"},
      {"monotone_constraints", "(1,0,-1)"},
      {"predictor", "cpu_predictor"},
      {"tree_method", "hist"},
      {"updater", "grow_quantile_histmaker,prune"},
      {"seed_per_iteration", "True"},
      {"eval_metric", "rmse"},
      {"eval_metric", "mae"},
      {"validate_parameters", "True"},
  };
  EXPECT_EQ(xgb_library_params(params), want);
}

// A linear booster is handed none of the tree settings a search map carries,
// monotonicity constraints among them (the library would warn about each
// one); a tree booster keeps them.
TEST(XgbParams, LinearBoosterLeavesTreeSettingsOut) {
  // Both boosters get the same map, so any difference in the resulting pairs comes from the
  // booster name alone.
  const auto map_for = [](std::string_view booster) {
    return xgb_get_params(
        xgb_settings(XgbKind::classifier, Value::dict({{Value("booster"), Value(std::string(booster))},
                                                       {Value("max_depth"), Value(6)},
                                                       {Value("grow_policy"), Value("")},
                                                       {Value("tree_method"), Value("auto")},
                                                       {Value("subsample"), Value(0.7)},
                                                       {Value("monotone_constraints"), Value("(1,0,-1)")},
                                                       {Value("reg_lambda"), Value(1.0)},
                                                       {Value("coordinate_selection"), Value("cyclic")},
                                                       {Value("updater"), Value("coord_descent")}})));
  };
  // Besides the tree settings, coordinate_selection is left out as well, while reg_lambda and
  // updater go through. The full comparison means a setting newly let through for linear boosters
  // fails here.
  const XgbParamPairs linear = {{"objective", "binary:logistic"},
                                {"booster", "gblinear"},
                                {"reg_lambda", "1.0"},
                                {"updater", "coord_descent"},
                                {"validate_parameters", "True"}};
  EXPECT_EQ(xgb_library_params(map_for("gblinear")), linear);
  const XgbParamPairs trees = xgb_library_params(map_for("gbtree"));
  // For the tree booster only two pairs are looked up, key and value together; the rest of its
  // list is not pinned by this test.
  EXPECT_NE(std::find(trees.begin(), trees.end(), std::pair<std::string, std::string>{"max_depth", "6"}),
            trees.end());
  EXPECT_NE(std::find(trees.begin(), trees.end(),
                      std::pair<std::string, std::string>{"monotone_constraints", "(1,0,-1)"}),
            trees.end());
}

// The dart booster's drop settings reach only a dart booster.
TEST(XgbParams, DropSettingsReachOnlyDart) {
  // The search is for the exact pair, so a true answer also says that 0.1 was written as "0.1".
  const auto has_rate_drop = [](std::string_view booster) {
    const XgbParamPairs pairs = xgb_library_params(xgb_get_params(
        xgb_settings(XgbKind::regressor, Value::dict({{Value("booster"), Value(std::string(booster))},
                                                      {Value("rate_drop"), Value(0.1)},
                                                      {Value("skip_drop"), Value(0.5)}}))));
    return std::find(pairs.begin(), pairs.end(), std::pair<std::string, std::string>{"rate_drop", "0.1"}) !=
           pairs.end();
  };
  EXPECT_TRUE(has_rate_drop("dart"));
  EXPECT_FALSE(has_rate_drop("gbtree"));
  EXPECT_FALSE(has_rate_drop("gblinear"));
}

TEST(XgbParams, ScalePosWeightReachesOnlyTheObjectivesThatReadIt) {
  // The library warns "Parameters: { "scale_pos_weight" } are not used" for
  // every other objective, once per fit.
  struct Row {
    std::string_view objective;
    bool kept;
  };
  // Both the binary and the squared-error objective keep the weight; the multi-class ones and
  // reg:gamma lose it. A new objective that reads the weight needs a row here with kept set to
  // true.
  const Row rows[] = {{.objective = "binary:logistic", .kept = true},
                      {.objective = "reg:squarederror", .kept = true},
                      {.objective = "multi:softprob", .kept = false},
                      {.objective = "multi:softmax", .kept = false},
                      {.objective = "reg:gamma", .kept = false}};
  for (const Row& r : rows) {
    // The map is built by hand and skips xgb_settings, so no defaults join in, and the objective
    // is the only thing that differs between rows.
    const XgbParamPairs pairs =
        xgb_library_params(Value::dict({{Value("objective"), Value(std::string(r.objective))},
                                        {Value("scale_pos_weight"), Value(1.0)},
                                        {Value("booster"), Value("gbtree")}}));
    // Only the key is searched for, because the question is whether the setting is passed at all,
    // not how its value is written.
    const bool kept =
        std::any_of(pairs.begin(), pairs.end(), [](const auto& p) { return p.first == "scale_pos_weight"; });
    EXPECT_EQ(kept, r.kept) << r.objective;
  }
}

TEST(XgbParams, CpuValues) {
  struct Row {
    std::string_view key, value, cpu;
  };
  // Values that already work on the CPU must come back unchanged, as exact does, while each GPU
  // name maps to its counterpart under its own key. These rows hold single values; a
  // comma-separated updater is covered by LibraryParameters.
  const Row rows[] = {
      {.key = "tree_method", .value = "gpu_hist", .cpu = "hist"},
      {.key = "tree_method", .value = "exact", .cpu = "exact"},
      {.key = "predictor", .value = "gpu_predictor", .cpu = "cpu_predictor"},
      {.key = "sampling_method", .value = "gradient_based", .cpu = "uniform"},
      {.key = "updater", .value = "gpu_coord_descent", .cpu = "coord_descent"},
      {.key = "gpu_id", .value = "0", .cpu = ""},
  };
  for (const auto& r : rows) EXPECT_EQ(xgb_cpu_value(r.key, r.value), r.cpu) << r.key << "=" << r.value;
}

TEST(XgbParams, ValuesWithoutALibraryForm) {
  // A list can be spread over several pairs, as eval_metric is, but a dict has no such form. The
  // call has to throw rather than drop the setting or pass on some text for it.
  const Value params = Value::dict({{Value("interaction_constraints"), Value::dict()}});
  EXPECT_THROW(xgb_library_params(params), TypeError);
}

// A histogram tree under monotone constraints that could pass 128 leaves is
// held to 128; the library's own defaults count (depth 6 for depth-wise
// trees, no depth limit for leaf-wise ones).
TEST(XgbParams, MonotoneHistogramTreesGrowAtMost128Leaves) {
  struct Case {
    XgbParamPairs in;
    std::string max_leaves;  // "" where the pairs name none
  };
  // The shared pairs keep the rows below short, so that each row shows only what sets it apart.
  const std::pair<std::string, std::string> mono{"monotone_constraints", "(1,0,-1)"};
  const std::pair<std::string, std::string> hist{"tree_method", "hist"};
  const std::pair<std::string, std::string> lossguide{"grow_policy", "lossguide"};
  const std::pair<std::string, std::string> last{"validate_parameters", "True"};
  // A tree of depth d has at most 2^d leaves. Depth 7 gives 128 and needs no cap, so a max_leaves
  // of 0 stays as it is; depth 9 could give 512 and is capped. With no depth given, a depth-wise
  // tree stops at 2^6 = 64, so nothing is added, while a leaf-wise one is unbounded and gets 128.
  // An existing limit of 64 or 128 is kept, since the cap only lowers. Constraints written as "()"
  // count as none.
  const Case cases[] = {
      {{mono, hist, lossguide, {"max_depth", "0"}, {"max_leaves", "1024"}, last}, "128"},
      {{mono, hist, lossguide, {"max_depth", "0"}, {"max_leaves", "0"}, last}, "128"},
      {{mono, hist, lossguide, {"max_depth", "0"}, last}, "128"},
      {{mono, hist, lossguide, {"max_leaves", "128"}, last}, "128"},
      {{mono, hist, lossguide, {"max_depth", "7"}, {"max_leaves", "0"}, last}, "0"},
      {{mono, {"tree_method", "approx"}, {"max_depth", "9"}, last}, "128"},
      {{mono, hist, {"max_depth", "9"}, {"max_leaves", "64"}, last}, "64"},
      {{mono, hist, {"max_depth", "7"}, last}, ""},
      {{mono, hist, last}, ""},
      // Without constraints, or on another tree method, nothing changes.
      {{hist, lossguide, {"max_leaves", "1024"}, last}, "1024"},
      {{{"monotone_constraints", "()"}, hist, lossguide, {"max_leaves", "1024"}, last}, "1024"},
      {{mono, {"tree_method", "exact"}, {"max_depth", "9"}, last}, ""},
  };
  for (const Case& c : cases) {
    // The function edits the pairs in place, so it works on a copy and c.in stays as the reference
    // for the comparison below.
    XgbParamPairs pairs = c.in;
    limit_monotone_tree_leaves(pairs);
    // Stays empty when no max_leaves pair exists, which is how a row says that none should have
    // been added.
    std::string got;
    for (const auto& [k, v] : pairs)
      if (k == "max_leaves") got = v;
    // The row's index is found from its address, which works only because the loop takes c by
    // reference and not as a copy.
    EXPECT_EQ(got, c.max_leaves) << core::py_repr(Value(static_cast<std::int64_t>(&c - cases)));
    // Only max_leaves ever changes, and validate_parameters stays last.
    XgbParamPairs rest = pairs, want = c.in;
    // max_leaves is removed from both sides, since it may have been changed or newly added; all
    // other pairs must then match in value and in order.
    std::erase_if(rest, [](const auto& p) { return p.first == "max_leaves"; });
    std::erase_if(want, [](const auto& p) { return p.first == "max_leaves"; });
    EXPECT_EQ(rest, want);
    // Checked on the edited pairs, not on rest: where max_leaves is added, as in the third row, it
    // has to go in before the final pair, and a plain append would fail here.
    EXPECT_EQ(pairs.back().first, "validate_parameters");
  }
}

}  // namespace
}  // namespace vennelcore::models
