// The family's training: the tree fit through LightGBMModel, the trees read
// from the booster's JSON model in this process, the rule matrix, the
// sparse linear fit with the rule-count limit, the rule table and the
// per-feature importance, and the fitted record.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "framekit/matrix/to_matrix.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/models/rulefit/messages.h"
#include "vennelcore/models/rulefit/model.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = rulefit_messages;

namespace {

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Value elapsed(double since) {
  return Value(now_seconds() - since);
}

// A column's importance: the sum over outputs of its absolute coefficients.
std::vector<double> column_importance(const std::vector<std::vector<double>>& coef, std::size_t cols) {
  std::vector<double> out(cols, 0.0);
  for (const auto& row : coef)
    for (std::size_t j = 0; j < cols; ++j) out[j] += std::fabs(row[j]);
  return out;
}

std::vector<std::vector<double>> keep_columns(const std::vector<std::vector<double>>& coef,
                                              const std::vector<bool>& keep) {
  std::vector<std::vector<double>> out;
  for (const auto& row : coef) {
    std::vector<double> r;
    for (std::size_t j = 0; j < row.size(); ++j)
      if (keep[j]) r.push_back(row[j]);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::vector<double> RuleFitModel::target_positions(const fk::NdArray& y) const {
  std::vector<double> out(y.size());
  if (y.dtype() != fk::DType::str) {
    for (std::size_t i = 0; i < y.size(); ++i) out[i] = y.get(i);
    return out;
  }
  if (!labels.is_sequence()) throw ValueError(pyformat(msg::kTextTargetNoLabels, Value(class_name())));
  const Value::List& ls = labels.as_sequence();
  for (std::size_t i = 0; i < y.size(); ++i) {
    const auto s = y.str_at(i);
    const auto it = s ? std::find(ls.begin(), ls.end(), Value(std::string(*s))) : ls.end();
    if (it == ls.end()) throw ValueError(pyformat(msg::kUnseenLabel, s ? Value(std::string(*s)) : Value()));
    out[i] = static_cast<double>(it - ls.begin());
  }
  return out;
}

std::vector<DumpTree> RuleFitModel::dump_trees() {
  // The trees of the fit just made, from its live estimator or its bytes:
  // read in this process, no file and no worker.
  std::shared_ptr<LgbLibraryModel> lgb = std::dynamic_pointer_cast<LgbLibraryModel>(model);
  if (!lgb) {
    VZ_ASSERT(model_bytes.has_value(), "");
    lgb = LgbLibraryModel::from_bytes(*model_bytes);
  }
  const XgbBooster& booster = lgb->xgb_booster();
  const std::int64_t k = num_classes.is_integral() ? num_classes.as_int() : 1;
  const std::size_t per_round = static_cast<std::size_t>(k > 2 ? k : 1) *
                                static_cast<std::size_t>(std::max(booster.num_parallel_tree(), 1));
  // The rounds a prediction uses, as a dump of the best iteration gives them.
  std::optional<std::size_t> limit;
  if (best_iterations && *best_iterations > 0) limit = static_cast<std::size_t>(*best_iterations) * per_round;
  return trees_from_xgboost_json(booster.save_raw("json"), limit);
}

void RuleFitModel::_fit(const fk::Frame& X, const fk::NdArray& y, const FitArgs& args, ValueMap& kwargs) {
  feature_names_fitted = X.names();
  const auto say = [this](const std::string& line) {
    if (verbose) logging::print_debug(line);
  };

  // Fitting trees.
  double t = now_seconds();
  say(msg::kStartTrees);
  if (!kwargs.contains("verbose")) kwargs.set("verbose", 0);
  LightGBMModel::_fit(X, y, args, kwargs);
  orig_cols = actual_orig_cols;
  fitted = false;
  std::vector<DumpTree> tree_list = dump_trees();
  say(pyformat(msg::kEndTrees, Value(static_cast<std::int64_t>(tree_list.size())), elapsed(t)));

  // Rule extraction.
  t = now_seconds();
  say(msg::kStartExtraction);
  ensemble = std::make_shared<RuleEnsemble>(tree_list, "lgbm", feature_names_fitted);
  tree_list.clear();
  tree_list.shrink_to_fit();
  say(pyformat(msg::kEndExtraction, Value(static_cast<std::int64_t>(ensemble->rules.size())), elapsed(t)));

  // Transform to rules.
  t = now_seconds();
  say(msg::kStartTransform);
  std::vector<float> cells = fk::to_matrix<float>(X);
  const FloatMatrixView view{.data = cells.data(), .rows = X.nrows(), .cols = X.ncols()};
  learnkit::BoolCsr X_rules = ensemble->transform(view, nullptr, rule_threads());
  if (X_rules.cols == 0) throw InvalidDataError(msg::kNoRules);
  const double mb =
      static_cast<double>(X_rules.data_bytes() + X_rules.indptr_bytes() + X_rules.indices_bytes()) /
      1048576.0;
  say(pyformat(msg::kEndTransform,
               Value::tuple({Value(static_cast<std::int64_t>(X_rules.rows)),
                             Value(static_cast<std::int64_t>(X_rules.cols))}),
               Value(mb), elapsed(t)));

  // Scaling: the linear terms, when the model has them.
  t = now_seconds();
  say(msg::kStartScaling);
  learnkit::BoolCsr X_regn;
  scaler.reset();
  if (has_linear_terms()) {
    scaler.emplace(lin_standardise);
    scaler->fit(view);
    X_regn = linear_block(view, *scaler);
  }
  cells.clear();
  cells.shrink_to_fit();
  say(pyformat(msg::kEndScaling, elapsed(t)));

  // Compile: the linear block first, then the rules.
  t = now_seconds();
  say(msg::kStartCompile);
  if (has_linear_terms()) {
    X_rules = learnkit::BoolCsr::hstack(X_regn, X_rules);
    X_regn = {};
  }
  say(pyformat(msg::kEndCompile, elapsed(t)));

  fit_lasso(X_rules, target_positions(y));
}

void RuleFitModel::fit_lasso(const learnkit::BoolCsr& Z, const std::vector<double>& y) {
  const double t = now_seconds();
  const auto say = [this](const std::string& line) {
    if (verbose) logging::print_debug(line);
  };
  say(msg::kStartLasso);
  const std::int64_t k = num_classes.is_integral() ? num_classes.as_int() : 1;
  // The estimator's own epoch lines follow the model's verbosity, and then
  // the debug printing. The "optimal" schedule opens with steps of about
  // alpha^-1/4, which the squared loss of a regression cannot take on a
  // design whose rows hold many rules: its weights grow without bound and
  // its predictions lose every trace of the target. A regression therefore
  // runs the regressor's own schedule, "invscaling", from the model's rate.
  const bool regression = k < 2;
  const std::string schedule = regression && sgd_learning_rate_schema == "optimal" ? std::string("invscaling")
                                                                                   : sgd_learning_rate_schema;
  learnkit::SgdSettings sgd{.learning_rate = schedule,
                            .eta0 = sgd_learning_rate.as_double(),
                            .random_state = random_state.is_null()
                                                ? std::nullopt
                                                : std::optional<std::int64_t>(random_state.as_int()),
                            .verbose = verbose && config::config().get_bool("debug_print")};
  lscv = std::make_shared<learnkit::SparseLinearModel>(k < 2 ? 1 : k, alpha, std::move(sgd));
  lscv->fit(Z, y);
  coef_ = lscv->coef_;
  intercept_ = lscv->intercept_;

  // The limit: keep the columns whose importance is above the
  // (n_rules+1)-th largest non-zero one.
  double cutoff = 0;
  const std::vector<double> importance = column_importance(*coef_, Z.cols);
  if (n_rules) {
    std::vector<double> nonzero;
    for (const double v : importance)
      if (v != 0) nonzero.push_back(v);
    std::sort(nonzero.begin(), nonzero.end(), std::greater<>());
    if (static_cast<std::size_t>(*n_rules) < nonzero.size())
      cutoff = nonzero[static_cast<std::size_t>(*n_rules)];
  }
  std::vector<bool> keep(Z.cols, false);
  bool any = false;
  for (std::size_t j = 0; j < Z.cols; ++j) any |= keep[j] = importance[j] > cutoff;
  if (!any && !keep.empty()) keep[0] = true;
  coef_ = keep_columns(*coef_, keep);
  if (cutoff > 0.0) {
    say(msg::kSecondIteration);
    lscv->set_penalty("l2");
    lscv->fit(Z.select_columns(keep), y);
    coef_ = lscv->coef_;
    intercept_ = lscv->intercept_;
  }
  lscv->coef_ = *coef_;
  // The linear columns come first: their mask, then one entry per rule.
  const std::size_t n_features = Z.cols - ensemble->rules.size();
  feature_mask.clear();
  if (has_linear_terms())
    feature_mask.assign(keep.begin(), keep.begin() + static_cast<std::ptrdiff_t>(n_features));
  rule_mask.assign(keep.begin() + static_cast<std::ptrdiff_t>(n_features), keep.end());
  std::vector<Rule> kept;
  for (std::size_t j = 0; j < ensemble->rules.size(); ++j)
    if (rule_mask[j]) kept.push_back(ensemble->rules[j]);
  ensemble->rules = std::move(kept);
  say(pyformat(msg::kEndLasso, Value(now_seconds() - t)));
  if (n_rules) {
    const auto kept_rules = static_cast<std::int64_t>(ensemble->rules.size());
    if (config::config().get_bool("hard_asserts")) VZ_ASSERT(kept_rules <= *n_rules, "");
    logging::print_debug(pyformat(msg::kRestricted, Value(kept_rules)));
    if (verbose) {
      // Rule texts carry column names and thresholds: DATA level only.
      const RuleTable table = get_rules();
      logging::print_debug(pyformat(msg::kRuleTableCount, Value(static_cast<std::int64_t>(table.size()))));
      std::string text;
      for (std::size_t i = 0; i < table.size(); ++i) {
        text += std::to_string(i) + " " + table[i].rule + " " + table[i].type;
        for (const double c : table[i].coef) text += " " + py_float_repr(c);
        text += "\n";
      }
      logging::loggerdata(nullptr, "<<<" + text + ">>>");
    }
  }
  best_iterations = 1;
  calc_imp_rulefit();

  auto rec = std::make_shared<RuleFitRecord>();
  rec->rule_ensemble = *ensemble;
  rec->lscv = *lscv;
  rec->coef_ = *coef_;
  rec->rules = *rules;
  if (scaler) {
    rec->linear = true;
    rec->scaler = *scaler;
    rec->feature_mask = feature_mask;
  }
  model_bytes = rec->to_bytes();
  model = nullptr;
  ensemble.reset();
  lscv.reset();
  scaler.reset();
  coef_.reset();
  rules.reset();
}

RuleTable RuleFitModel::get_rules(bool exclude_zero_coef) const {
  if (fitted) throw AssertionError(msg::kOnlyDuringFit);
  VZ_ASSERT(coef_.has_value() && ensemble, "");
  const std::size_t n_rules_now = ensemble->rules.size();
  const std::size_t cols = coef_->empty() ? 0 : coef_->front().size();
  const std::size_t linear = cols - n_rules_now;
  RuleTable out;
  const auto column = [&](std::size_t j) {
    std::vector<double> c;
    for (const auto& row : *coef_) c.push_back(row[j]);
    return c;
  };
  // A linear row is named after the input column it holds: the i-th kept
  // one when the limit dropped some, else the i-th fitted column.
  std::vector<std::string> linear_names;
  for (std::size_t j = 0; j < feature_names_fitted->size(); ++j)
    if (feature_mask.empty() || (j < feature_mask.size() && feature_mask[j]))
      linear_names.push_back(feature_names_fitted->at(j));
  for (std::size_t i = 0; i < linear; ++i)
    out.push_back({.rule = linear_names.at(i), .type = "linear", .coef = column(i)});
  for (std::size_t r = 0; r < n_rules_now; ++r)
    out.push_back({.rule = ensemble->rules[r].text(), .type = "rule", .coef = column(linear + r)});
  if (exclude_zero_coef)
    std::erase_if(out, [](const RuleTableRow& row) {
      return std::all_of(row.coef.begin(), row.coef.end(), [](double c) { return c == 0; });
    });
  return out;
}

void RuleFitModel::calc_imp_rulefit() {
  const std::vector<std::string> names = feature_names_fitted.value_or(std::vector<std::string>{});
  RuleTable table = get_rules();
  system::printflush_info(pyformat(msg::kRulesCreated, Value(static_cast<std::int64_t>(table.size()))));
  // A rule credits the features its conditions test (by column, once per
  // rule), with the absolute coefficient of its first output.
  std::vector<double> gain(names.size(), 0.0);
  const std::size_t linear = table.size() - ensemble->rules.size();
  for (std::size_t r = 0; r < ensemble->rules.size(); ++r) {
    const std::vector<double>& coef = table[linear + r].coef;
    const double weight = coef.empty() ? 0.0 : std::fabs(coef.front());
    std::vector<bool> credited(names.size(), false);
    for (const RuleCondition& c : ensemble->rules[r].conditions) {
      const auto i = static_cast<std::size_t>(c.feature_index);
      if (i < names.size() && !credited[i]) {
        credited[i] = true;
        gain[i] += weight;
      }
    }
  }
  const double largest = gain.empty() ? 0.0 : *std::max_element(gain.begin(), gain.end());
  RawImportance imp;
  // Nothing credited: every gain is 0/0, not a number.
  for (std::size_t i = 0; i < names.size(); ++i)
    imp.rows.push_back({.fi = names[i], .fi_depth = 0, .gain = gain[i] / largest});
  // Largest first; a gain that is not a number goes last.
  std::stable_sort(imp.rows.begin(), imp.rows.end(),
                   [](const RawImportanceRow& a, const RawImportanceRow& b) {
                     return !std::isnan(a.gain) && (std::isnan(b.gain) || a.gain > b.gain);
                   });
  rules = std::move(table);
  feature_importances = Value(
      std::static_pointer_cast<core::ValueObject>(std::make_shared<RawImportanceObject>(std::move(imp))));
}

}  // namespace vennelcore::models
