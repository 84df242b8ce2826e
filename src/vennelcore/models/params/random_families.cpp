// The steps of the random parameter draw for the families without the
// shared tree shape: GLM, the network family, RuleFit and FTRL.

#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/messages.h"
#include "vennelcore/models/params/random_steps.h"
#include "vennelcore/models/params/values.h"

namespace vennelcore::models::detail {

namespace {

// Lambda path settings for accuracies from `bound` upwards; `n` is the number of points on the
// path.
struct GlmRow {
  double bound;
  double min_lambda_fraction;
  std::int64_t n;
  double tolerance;
};

// Sorted by falling bound because gblinear_step takes the first row whose bound the accuracy
// reaches. Accuracy 6 passes over 10, 8 and 7 and lands on bound 5, with n = 20 and tolerance
// 3e-3.
constexpr GlmRow kGlmRows[] = {
    {.bound = 10, .min_lambda_fraction = 1e-7, .n = 35, .tolerance = 1e-4},
    {.bound = 8, .min_lambda_fraction = 1e-6, .n = 30, .tolerance = 5e-4},
    {.bound = 7, .min_lambda_fraction = 1e-5, .n = 25, .tolerance = 1e-3},
    {.bound = 5, .min_lambda_fraction = 1e-4, .n = 20, .tolerance = 3e-3},
    {.bound = 2, .min_lambda_fraction = 1e-4, .n = 5, .tolerance = 7e-3},
};
// Used when accuracy is below the last bound of the table.
constexpr GlmRow kGlmLastRow = {.bound = 0, .min_lambda_fraction = 1e-4, .n = 3, .tolerance = 1e-2};

}  // namespace

// Reads accuracy without a check, so it relies on get_random_specialparams having rejected a
// missing one.
void gblinear_step(RandomFrame& f) {
  const double acc = *f.args.accuracy;
  GlmRow row = kGlmLastRow;
  for (const GlmRow& r : kGlmRows) {
    if (acc >= r.bound) {
      row = r;
      break;
    }
  }
  std::int64_t n = row.n;
  // A missing ensemble level counts as non-zero here, so the setting alone then decides whether
  // the model searches lambda itself.
  const bool model_searches =
      (!f.args.ensemble_level || *f.args.ensemble_level != 0) && setting("glm_do_lambda_search").truthy();
  Value::List lambdas;
  if (model_searches) {
    lambdas = {0.1, 0.05};
  } else {
    // Spaces the lambdas evenly in log scale from 0.1 down to 0.1 x min_lambda_fraction. With n =
    // 3 and 1e-4 the exponent step is -2, giving 0.1, 0.001 and 0.00001. Every row has n of at
    // least 3, so the divisor is not zero.
    const double dlambda = std::log10(row.min_lambda_fraction) / static_cast<double>(n - 1);
    for (std::int64_t k = 0; k < n; ++k)
      lambdas.emplace_back(0.1 * std::pow(10.0, static_cast<double>(k) * dlambda));
    // One lambda of the path is picked below, so the model is told to fit a single one. In the
    // other branch n keeps the row's path length.
    n = 1;
  }
  Value& p = f.params;
  const Value reg_lambda = f.pick_best(lambdas, "middle");
  p.set("reg_lambda", reg_lambda);
  // reg_alpha is stored as a share of the chosen lambda: a fraction of 0.5 with lambda 0.1 gives
  // 0.05. It therefore has to be computed after reg_lambda is picked.
  const Value fraction = f.pick_best({0.5, 0.25, 0.75, 0.01, 0.1, 0.95, 1.0}, "first");
  p.set("reg_alpha", fraction.as_double() * reg_lambda.as_double());
  // A one-element list still takes a numeric draw, here and in the other steps. Replacing such a
  // pick by a plain value would shift every later draw.
  p.set("min_lambda_fraction", f.pick({row.min_lambda_fraction}));
  p.set("n_lambda", f.pick({n}));
  p.set("tolerance", f.pick({row.tolerance}));
  p.set("coordinate_selection", "cyclic");
  p.set("max_depth", 0);
  p.set("max_leaves", 0);
  f.merge_tuning_list("params_tune_gblinear");
}

// Accuracy decides the layer shapes and activations on offer, with larger networks from 3 and
// again from 7. It must be present, as in gblinear_step.
void tensorflow_step(RandomFrame& f) {
  const double acc = *f.args.accuracy;
  Value::List layers;
  Value::List activations;
  if (acc >= 7) {
    layers = {Value::list({500, 500, 500}), Value::list({100, 100, 100}), Value::list({100, 100}),
              Value::list({50, 50})};
    activations = {"elu", "selu", "relu", "tanh"};
  } else if (acc >= 3) {
    layers = {Value::list({100, 100}), Value::list({50, 50}), Value::list({20, 20})};
    activations = {"elu", "selu", "relu", "tanh"};
  } else {
    layers = {Value::list({50, 50}), Value::list({20, 20})};
    activations = {"elu", "relu", "tanh"};
  }
  const Value max_epochs = setting("tensorflow_max_epochs");
  Value::List epochs;
  // Values above max_epochs are lowered to it and repeats dropped, so that the cap is not weighted
  // several times. A maximum of 30 gives {5, 10, 20, 30}; a maximum of 10 gives {5, 10}.
  for (const Value& v : Value::List{5, 10, 20, 50, max_epochs}) {
    const Value capped = py_less(max_epochs, v) ? max_epochs : v;
    if (std::none_of(epochs.begin(), epochs.end(), [&](const Value& e) { return py_equal(e, capped); }))
      epochs.push_back(capped);
  }
  std::stable_sort(epochs.begin(), epochs.end(),
                   [](const Value& x, const Value& y) { return py_less(x, y); });

  Value& p = f.params;
  // Repeating a value in the list is how it gets more weight: three of the four positions hold
  // false.
  p.set("add_wide", f.pick({false, false, false, true}));
  p.set("add_attention", f.pick({false, false, false, true}));
  p.set("epochs", f.pick(epochs));
  // A layer shape is a fresh list per map: later edits of one map must not
  // reach another drawn from the same candidates.
  p.set("layers", f.pick(layers).deep_copy());
  p.set("activation", f.pick(activations));
  p.set("learning_rate", f.pick({0.001, 0.01, 0.01, 0.1}));
  p.set("batch_size", f.pick({128, 256, 512, 1024}));
  p.set("chunk_size", f.pick({1000}));
  p.set("dropout", f.pick({0.1, 0.2, 0.3, 0.4, 0.5}));
  p.set("strategy", f.pick({"one_shot", "1cycle"}));
  p.set("l1", f.pick({0.0}));
  p.set("l2", f.pick({0.0}));
  p.set("ort_loss", f.pick({0.0, 0.5, 1.0, 1.5, 2.0}));
  p.set("ort_loss_tau", f.pick({0.0, 0.01, 0.1}));
  p.set("normalize_type", f.pick({"streaming"}));
  p.set("max_depth", 0);
  p.set("max_leaves", 0);
  f.merge_tuning_list("params_tune_tensorflow");
}

// Fixed candidates apart from subsample, which comes from the shared list, so accuracy and data
// size do not change this family's choices. The tuning list, merged last, can override any key.
void rulefit_step(RandomFrame& f) {
  Value& p = f.params;
  p.set("max_depth", f.pick({2, 3, 4, 5}));
  p.set("n_estimators", f.pick({100, 200}));
  p.set("sgd_learning_rate", f.pick({0.1, 0.01, 0.001}));
  p.set("sgd_learning_rate_schema", f.pick({"constant", "optimal"}));
  p.set("n_rules", f.pick({-1, 50, 100, 500}));
  p.set("reg_lambda", 0.05);
  p.set("reg_alpha", f.pick({0.5, 0.9}));
  p.set("min_lambda_fraction", 0.0001);
  p.set("n_lambda", f.pick({4, 10}));
  p.set("subsample", f.pick(f.subsample_list));
  p.set("grow_policy", "depthwise");
  f.merge_tuning_list("params_tune_rulefit");
}

void ftrl_step(RandomFrame& f) {
  Value& p = f.params;
  p.set("alpha", f.pick({1, 0.25, 0.05, 0.01}));
  // A null candidate still writes the key, with no value, and still takes its draw.
  p.set("beta", f.pick({Value()}));
  p.set("lambda1", f.pick({Value()}));
  p.set("lambda2", f.pick({Value()}));

  const Value& orig = f.args.params_orig;
  // The number of bins depends on the class count, which is read from the map being replaced, so
  // this family cannot be drawn without one.
  if (!orig.is_dict()) throw AttributeError(messages::kNoneNoGet);
  Value classes = orig.get("num_classes", Value());
  // A null or zero "num_classes" falls back to "num_class"; if that is null too, the call fails.
  if (classes.is_null() || (classes.is_number() && classes.as_double() == 0))
    classes = orig.get("num_class", Value());
  if (classes.is_null()) throw TypeError("unsupported operand type(s) for *: 'NoneType' and 'int'");
  const std::int64_t per_bin = classes.as_int() * 3 * 8;
  if (per_bin == 0) throw ZeroDivisionError(messages::kFloatDivisionByZero);
  // Budgets 70 percent of the available memory. With 2 classes per_bin is 48, so 4.8e9 available
  // gives a ceiling of 70000000, and the candidates 1000000 and 10000000 remain.
  const auto max_nbins = static_cast<std::int64_t>((0.7 * static_cast<double>(available_memory())) /
                                                   static_cast<double>(per_bin));
  Value::List nbins;
  for (const std::int64_t c : {1000000, 10000000, 100000000})
    if (c < max_nbins) nbins.emplace_back(c);
  // When even the smallest candidate does not fit below the ceiling, the ceiling itself is used.
  if (nbins.empty()) nbins = {max_nbins};

  p.set("nbins", f.pick(nbins));
  p.set("nepochs", f.pick({1, 2, 5}));
  p.set("interactions", f.pick({false}));
  p.set("max_depth", 0);
  p.set("max_leaves", 0);
  // A bin count from the tuning list is the user's: it is not bounded by
  // the memory.
  f.merge_tuning_list("params_tune_ftrl");
}

}  // namespace vennelcore::models::detail
