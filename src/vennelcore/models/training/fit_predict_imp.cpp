/*
 * Runs one complete model step: builds the model from the merged parameters, fits it, works out
 * how many trees count, predicts on the validation frame and computes feature importance. The
 * importance needs a context; without one the prediction is made directly. An optional random
 * column serves as a yardstick, and features listed after it in the importance are added to the
 * drop list. The model's GPU memory and library object are released last, because prediction and
 * importance both still use them.
 */
#include "vennelcore/models/training/fit_predict_imp.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/importance/varimp.h"
#include "vennelcore/models/training/fit_model.h"
#include "vennelcore/models/training/messages.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/system/console.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = training_messages;

namespace {

double fpi_now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Other boosters, and a value that is not text, return at once. The process title shows the import
// while it runs and is put back afterwards; a process that has the library already skips this
// part. The closing assertion holds on both paths.
void load_xgboost_if_needed(const Value& booster) {
  static constexpr std::string_view kXgbFamilies[] = {"gblinear", "gbtree", "dart", "rulefit"};
  if (!booster.is_string() || std::find(std::begin(kXgbFamilies), std::end(kXgbFamilies),
                                        booster.as_string()) == std::end(kXgbFamilies))
    return;
  pools::mark_import_xgboost_or_lightgbm();
  if (!pools::xgboost_already_imported()) {
    const std::string proctitle = system::get_proctitle();
    system::set_proctitle(proctitle + "-import_xgboost");
    pools::note_library_loaded(pools::BoostingLibrary::xgboost);
    system::set_proctitle(proctitle);
    pools::postmark_import_xgboost_or_lightgbm();
  }
  VZ_ASSERT(pools::xgboost_already_imported(), "");
}

// A repeated key is refused instead of letting the later value win, so the order of merging cannot
// change the model.
void add_named(ValueMap& into, const Value& key, const Value& value) {
  if (into.contains(key)) throw TypeError(pyformat(msg::kNameClash, key));
  into.set(key, value);
}

std::string model_text(const MainModel& m) {
  return "<" + m.class_name() + " params=" + core::py_repr(m.params) + ">";
}

// Draws one number per row from the process-wide generator, so switching random_control on shifts
// every later draw from it.
void add_random_column(fk::Frame& frame, const std::string& name) {
  const std::vector<double> draws =
      core::process_rng().numpy().random_sample(static_cast<std::int64_t>(frame.nrows()));
  frame.cbind_inplace({fk::Frame({fk::Column::from_vector(draws)}, {name})});
}

bool model_uses_gpu(const Value& param) {
  return param.get("n_gpus").as_int() > 0;
}

}  // namespace

// Built from constants, so each call gives the same name and the column can be found again by
// comparing names.
std::string random_col_name() {
  return pyformat("%d%s%s", -99, std::string(1, utils::orig_feat_prefix), msg::kRandomColWord);
}

FitPredictImpResult fit_predict_imp(const std::shared_ptr<system::RundriverRuntimeContext>& context,
                                    Value& param, fk::Frame& train, std::optional<fk::Frame>& valid,
                                    const std::string& target,
                                    const std::optional<std::string>& weight_column, const Value& labels,
                                    ValueMap kwargs) {
  logging::print_debug(msg::kFitPredictImpStart);
  // Null passes this test on purpose and gets its own message from the next one.
  if (!param.is_null() && !param.is_dict())
    throw TypeError(pyformat(msg::kParamNotMap, Value(param.type_name())));
  if (param.is_null()) throw TypeError(msg::kParamNull);
  load_xgboost_if_needed(param.get("booster"));

  const ModelClassInfo& model_type = get_feature_evolution_model_type(param);
  ValueMap named;
  // Labels, parameters and further keywords share one map, so a "labels" entry in param is already
  // a clash. "context" is refused separately because build_model receives it as its own argument.
  named.set("labels", labels);
  for (const auto& [k, v] : param.as_dict()) add_named(named, k, v);
  for (const auto& [k, v] : kwargs) add_named(named, k, v);
  if (named.contains("context")) throw TypeError(pyformat(msg::kNameClash, Value("context")));
  std::unique_ptr<MainModel> model = build_model(model_type, context, named);

  // A positive count marks a repeated attempt, which goes to the CPU before fitting.
  const std::int64_t reduce_count = (kwargs.find("reduce_count") ? kwargs.at("reduce_count").as_int() : 0);
  if (reduce_count > 0) {
    logging::loggerwarning(nullptr, pyformat(msg::kSwitchingToCpu, reduce_count));
    model->switch_to_cpu(param);
  } else {
    // The number lies in the range from 0 up to but excluding 1, so a setting of 0 never triggers
    // the crash and a setting of 1 always does. Repeated attempts skip both the draw and the
    // crash.
    const double r = core::process_rng().numpy().random_sample();
    if (config::config().get_double("prob_segfault_evolve_model") > r) pools::segfault();
  }

  if (config::config().get_bool("debug_print")) {
    logging::print_debug(msg::kBeforeFitModel);
    logging::print_debug(pyformat(msg::kModelText, model_text(*model)));
    logging::print_debug(pyformat(msg::kParamsText, model->params));
  }

  const std::string random_col = random_col_name();
  if (config::config().get_bool("random_control")) {
    // Added to both frames before the fit so that their columns still match. The frames are the
    // caller's, and the column stays in them.
    add_random_column(train, random_col);
    if (valid) add_random_column(*valid, random_col);
  }

  fit_model(*model, param, target, weight_column, train, valid, kwargs);
  // Read after the fit, when the target is gone and the weight column, if named, is back in last
  // place.
  const std::vector<std::string> train_columns = train.names();

  FitPredictImpResult out;
  // Without a validation frame the predictions keep their initial state. The GPU flag is computed
  // inside the lambda, after the fit, because the fit's fall-back may have set n_gpus to 0.
  const auto predict = [&] {
    if (!valid) return;
    kwargs.set("uses_gpu", model_uses_gpu(param));
    out.preds = make_preds(*model, *valid, kwargs);
  };

  const std::int64_t n_estimators = model->params.get("n_estimators", 0).as_int();
  std::int64_t return_ntrees = n_estimators;
  std::int64_t best_iterations = n_estimators;
  std::int64_t best_ntree_limit = n_estimators;
  if (model->best_ntree_limit) {
    best_ntree_limit = *model->best_ntree_limit;
    std::int64_t nclasses = model->params.get("num_classes").as_int();
    // One or two classes need a single tree per round, more classes one tree each. A limit of 120
    // gives 120 iterations for two classes and 360 for three, while return_ntrees is 120 in both
    // cases.
    if (nclasses <= 2) nclasses = 1;
    best_iterations = best_ntree_limit * nclasses;
    return_ntrees = best_ntree_limit;
  }
  // The model's own count replaces the product above, but return_ntrees keeps following the limit
  // where there is one. With a limit of 120 and 50 iterations the results are 50 and 120.
  if (model->best_iterations) {
    best_iterations = *model->best_iterations;
    if (!model->best_ntree_limit) return_ntrees = *model->best_iterations;
  }
  logging::print_debug(pyformat(msg::kNumberOfTrees, best_ntree_limit, best_iterations));
  out.return_ntrees = return_ntrees;

  if (context) {
    const double t0 = fpi_now_seconds();
    std::vector<std::string> columns;
    for (const auto& c : train_columns)
      if (c != target && (!weight_column || c != *weight_column)) columns.push_back(c);
    VarimpOptions options;
    // Caps the cost of the importance: a limit of 500 walks 200 trees, a limit of 120 walks 120.
    options.n_trees = std::min<std::int64_t>(best_ntree_limit, 200);
    // The predictions are made while the importance's trees are walked.
    out.imp_features = calc_varimp(*model, context, columns, options, predict).full;
    logging::print_debug(pyformat(msg::kTimingComputeVarimp, fpi_now_seconds() - t0));
  } else {
    predict();
  }

  // Read after the fit, so that names the model added while fitting are included; the junk
  // features are appended to this copy, not to the model's list.
  out.model_output_features_to_drop_more = model->output_features_to_drop_more;
  if (config::config().get_bool("random_control") && out.imp_features) {
    auto& longs = out.imp_features->long_list;
    const auto first =
        std::find_if(longs.begin(), longs.end(), [&](const ImpEntry& e) { return e.name == random_col; });
    // Nothing is dropped when the random column is absent or comes first; in the latter case every
    // other feature would go. With the order f1, f2, random, f3, only f3 is added.
    if (first != longs.end() && first != longs.begin()) {
      Value::List junk_after;
      for (auto it = first; it != longs.end(); ++it) {
        if (it->name != random_col) out.model_output_features_to_drop_more.push_back(it->name);
        if (it != first) junk_after.emplace_back(it->name);
      }
      // The entry stays in the list, but its gain is marked missing so that the artificial column
      // carries no score.
      for (auto& e : longs)
        if (e.name == random_col) e.gain = kMissing;
      if (!junk_after.empty())
        system::printflush_info(
            pyformat(msg::kDroppingJunk, core::py_repr(Value::list(std::move(junk_after)))));
    }
  }

  // The results are complete by now, so a failed release is logged and does not cost the caller
  // the fit.
  try {
    model->free_gpu();
  } catch (const std::exception&) {
    logging::print_debug(pyformat(msg::kFailedReleaseGpu, model_text(*model)));
  }
  try {
    model->model.reset();
  } catch (...) {
  }
  return out;
}

}  // namespace vennelcore::models
