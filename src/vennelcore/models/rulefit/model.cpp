/*
 * Prediction here turns a frame into a row-major float32 matrix, evaluates the rules on it to get
 * a sparse boolean design, and hands that to the fitted linear estimator. The fitted state travels
 * as one record, written to bytes with a prefix and a format number and read back with checks on
 * both. The constructor splits the keyword map between this model and its base, and the model's
 * calls obtain the record through `record()` before using it. The rule table can also be written
 * out as column-oriented JSON.
 */
#include "vennelcore/models/rulefit/model.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/utility.hpp>

#include "framekit/matrix/to_matrix.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/rulefit/messages.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = rulefit_messages;

namespace {

// Written raw ahead of the archive, so foreign bytes are refused before cereal tries to parse
// them.
constexpr std::string_view kRecordMagic = "VZRF";
// 2: the linear terms (flag, scaler, kept columns) follow the rule table.
// 3: then the ensemble's trees and each rule's prediction value and
//    direction, in rule order.
constexpr std::uint32_t kRecordFormat = 3;

// The model's own keys, taken out of the keyword map before the bases see
// it (the tree fit must not read "alpha" as one of its own).
struct OwnArgs {
  bool verbose = true;
  std::optional<std::int64_t> n_rules;
  double alpha = 0.001;
  Value sgd_learning_rate = 0.01;
  std::string sgd_learning_rate_schema = "optimal";
};

// Checks and reads the keys, then erases them from `kw`, so the caller must pass a map it may
// change. A key that is absent leaves the default from `OwnArgs`.
OwnArgs take_own_args(ValueMap& kw) {
  OwnArgs a;
  if (const Value* v = kw.find("verbose"); v) a.verbose = v->truthy();
  if (const Value* v = kw.find("n_rules"); v && !v->is_null()) {
    const bool integral = v->is_integral() && !v->is_bool();
    // A bool is refused although it could count as an integer. For numbers, 50 sets the limit, -1
    // passes but leaves `n_rules` empty, and 0 or -5 throws.
    if (!integral || (v->as_int() <= 0 && v->as_int() != -1)) throw ValueError(pyformat(msg::kBadNRules, *v));
    if (v->as_int() > 0) a.n_rules = v->as_int();
  }
  if (const Value* v = kw.find("alpha"); v && !v->is_null()) {
    // Written as "not at least 0" instead of "below 0", because NaN makes both comparisons false
    // and must be refused.
    if (!v->is_number() || v->is_bool() || !(v->as_double() >= 0))
      throw ValueError(pyformat(msg::kBadAlpha, *v));
    a.alpha = v->as_double();
  }
  if (const Value* v = kw.find("sgd_learning_rate"); v) a.sgd_learning_rate = *v;
  if (const Value* v = kw.find("sgd_learning_rate_schema"); v && v->is_string())
    a.sgd_learning_rate_schema = v->as_string();
  for (const char* key : {"verbose", "n_rules", "alpha", "sgd_learning_rate", "sgd_learning_rate_schema"})
    kw.erase(key);
  return a;
}

// Runs inside the base-class initialiser, before this model's own members exist. It works on a
// copy, so the constructor body can read the same keys again from the original map; bad values
// already throw here, before the base is built.
ValueMap base_kwargs(const ValueMap& kwargs) {
  ValueMap kw = kwargs;
  take_own_args(kw);
  kw.set("booster", "rulefit");
  // A caller's own `n_gpus` wins; without one the fit is given 0.
  if (!kw.contains("n_gpus")) kw.set("n_gpus", 0);
  return kw;
}

// Columns are matched by name, and a different order counts as a difference: fitted on a, b and
// given b, a, the frame is reselected as a, b. Rules address columns by index, so skipping this
// would test thresholds against the wrong values.
std::vector<float> frame_matrix(const fk::Frame& X, const Names& fitted) {
  if (fitted && !fitted->empty() && X.names() != *fitted)
    return fk::to_matrix<float>(X.select(std::span<const std::string>(*fitted)));
  return fk::to_matrix<float>(X);
}

std::string json_number(double v) {
  // JSON has no spelling for NaN or the infinities.
  if (!std::isfinite(v)) return "null";
  const double scale = 1e10;
  // Rounds to ten decimals: 0.12345678904 becomes 1234567890.4, then 1234567890, then 0.123456789.
  // A tiny negative such as -3e-11 rounds to negative zero, which the later test turns into plain
  // 0.
  double r = std::round(v * scale) / scale;
  // Scaling can overflow a large finite value: 1e300 times 1e10 is infinite. The unrounded value
  // is used then, as it has no decimals to lose.
  if (!std::isfinite(r)) r = v;
  if (r == 0) r = 0;  // no "-0.0"
  return py_float_repr(r);
}

}  // namespace

// --- the record ----------------------------------------------------------------

std::string RuleFitRecord::to_bytes() const {
  std::ostringstream os;
  os.write(kRecordMagic.data(), static_cast<std::streamsize>(kRecordMagic.size()));
  {
    cereal::PortableBinaryOutputArchive ar(os);
    // `Rule::serialize` covers only the conditions and the support, so these two values go into a
    // parallel list whose position i belongs to rule i.
    std::vector<std::pair<std::optional<double>, std::optional<double>>> rule_values;
    for (const Rule& rule : rule_ensemble.rules)
      rule_values.emplace_back(rule.prediction_value, rule.rule_direction);
    // The archive stores no field names, so this order is the format. `from_bytes` must read the
    // same sequence, and a new field belongs at the end under a higher format number.
    ar(kRecordFormat, rule_ensemble, lscv, coef_, rules, linear, scaler, feature_mask,
       rule_ensemble.tree_list, rule_values);
  }
  return os.str();
}

std::shared_ptr<RuleFitRecord> RuleFitRecord::from_bytes(const std::string& bytes) {
  // Input shorter than the prefix, empty input included, compares unequal and is refused here as
  // well.
  if (bytes.compare(0, kRecordMagic.size(), kRecordMagic) != 0) throw ValueError(msg::kRecordMagic);
  std::istringstream is(bytes.substr(kRecordMagic.size()));
  auto r = std::make_shared<RuleFitRecord>();
  try {
    cereal::PortableBinaryInputArchive ar(is);
    std::uint32_t format = 0;
    ar(format);
    if (format == 0 || format > kRecordFormat)
      throw ValueError(pyformat(msg::kRecordFormat, Value(std::int64_t{format})));
    ar(r->rule_ensemble, r->lscv, r->coef_, r->rules);
    // A format 1 record keeps `linear` false, so `design` returns the rule columns alone for it.
    if (format >= 2) ar(r->linear, r->scaler, r->feature_mask);
    if (format >= 3) {
      std::vector<std::pair<std::optional<double>, std::optional<double>>> rule_values;
      ar(r->rule_ensemble.tree_list, rule_values);
      // The sizes must agree before the loop indexes both lists with the same i.
      if (rule_values.size() != r->rule_ensemble.rules.size()) throw EOFError(msg::kRecordMagic);
      for (std::size_t i = 0; i < rule_values.size(); ++i) {
        r->rule_ensemble.rules[i].prediction_value = rule_values[i].first;
        r->rule_ensemble.rules[i].rule_direction = rule_values[i].second;
      }
    }
  } catch (const cereal::Exception&) {
    // cereal throws its own exception when the stream ends early; callers see an EOFError instead.
    throw EOFError(msg::kRecordMagic);
  }
  return r;
}

learnkit::BoolCsr RuleFitRecord::design(const fk::Frame& X, int threads) const {
  // The view passed on only points into `m`, which therefore has to live until the inner `design`
  // returns.
  const std::vector<float> m = fk::to_matrix<float>(X);
  return design(FloatMatrixView{.data = m.data(), .rows = X.nrows(), .cols = X.ncols()}, threads);
}

learnkit::BoolCsr RuleFitRecord::design(const FloatMatrixView& X, int threads) const {
  learnkit::BoolCsr rules_block = rule_ensemble.transform(X, nullptr, threads);
  if (!linear) return rules_block;
  // The linear columns come first because the estimator was fitted on that order; swapping the
  // blocks would pair coefficients with the wrong terms.
  return learnkit::BoolCsr::hstack(linear_block(X, scaler, feature_mask), rules_block);
}

fk::NdArray RuleFitRecord::predict_design(const learnkit::BoolCsr& Z, bool proba) const {
  if (!proba) return fk::NdArray::from_vector(lscv.predict(Z));
  const std::vector<double> p = lscv.predict_proba(Z);
  // The probabilities come as one flat vector, shaped here to one row per input row and one column
  // per class: 3 rows and 2 classes need 6 values.
  return fk::NdArray::from_vector(p, Z.rows, static_cast<std::size_t>(lscv.num_classes()));
}

fk::NdArray RuleFitRecord::predict(const fk::Frame& X, const ValueMap&) {
  return predict_design(design(X, pools::current_thread_budget()), false);
}

fk::NdArray RuleFitRecord::predict_proba(const fk::Frame& X, const ValueMap&) {
  return predict_design(design(X, pools::current_thread_budget()), true);
}

// --- the model -------------------------------------------------------------------

RuleFitModel::RuleFitModel(std::shared_ptr<system::RundriverRuntimeContext> ctx,
                           const std::optional<std::string>& unfitted_pipeline_path, Names transformed,
                           const ValueMap& kwargs)
    : LightGBMModel(std::move(ctx), unfitted_pipeline_path, std::move(transformed), base_kwargs(kwargs)) {
  id = "RuleFitModel_" + logging::uuid4_text().substr(0, 5);
  params.set("booster", "rulefit");
  // A second copy, since `take_own_args` erases what it reads and `kwargs` is const.
  ValueMap given = kwargs;
  const OwnArgs a = take_own_args(given);
  verbose = a.verbose;
  n_rules = a.n_rules;
  alpha = a.alpha;
  sgd_learning_rate = a.sgd_learning_rate;
  sgd_learning_rate_schema = a.sgd_learning_rate_schema;
  // Unlike the model's own keys, `n_jobs` is not erased, so the base receives it too. A value that
  // is not an integer leaves -1.
  if (const Value* v = kwargs.find("n_jobs"); v && v->is_integral()) n_jobs = v->as_int();
}

vexo::VexoFrame RuleFitModel::write_to_vexo(vexo::VexoWriter&, const vexo::VexoFrame&) const {
  throw NotImplementedError(msg::kNoVexo);
}

std::shared_ptr<LibraryModel> RuleFitModel::model_from_bytes(const std::string& bytes) const {
  return RuleFitRecord::from_bytes(bytes);
}

std::shared_ptr<RuleFitRecord> RuleFitModel::record() {
  // The cast gives null both for no model and for a model of another kind, and both end in the
  // TypeError.
  auto r = std::dynamic_pointer_cast<RuleFitRecord>(get_model());
  if (!r) throw TypeError(pyformat(msg::kNotRuleRecord, Value(class_name())));
  return r;
}

int RuleFitModel::rule_threads() const {
  const int budget = pools::current_thread_budget();
  // With a budget of 8, `n_jobs` 4 gives 4, 16 gives 8, and 0 or -1 gives 8. The minimum is taken
  // in 64 bits, so a huge `n_jobs` is capped before it is narrowed to int.
  return n_jobs > 0 ? static_cast<int>(std::min<std::int64_t>(n_jobs, budget)) : budget;
}

fk::NdArray RuleFitModel::predict_internal_booster(const fk::Frame& X, bool proba, ValueMap kwargs) {
  logging::print_debug(
      pyformat(msg::kPredict, Value(class_name()), Value(static_cast<std::int64_t>(::getpid()))));
  VZ_ASSERT(fitted, "");
  const std::shared_ptr<RuleFitRecord> rec = record();
  const std::vector<float> m = frame_matrix(X, feature_names_fitted);
  // The width must be that of the matrix, not of X. If X has 12 columns and 10 were fitted, the
  // matrix holds 10 per row, and a stride of 12 would read other rows' cells.
  const std::size_t cols = feature_names_fitted ? feature_names_fitted->size() : X.ncols();
  const learnkit::BoolCsr Z =
      rec->design(FloatMatrixView{.data = m.data(), .rows = X.nrows(), .cols = cols}, rule_threads());
  return predict_internal_fixup(rec->predict_design(Z, proba), proba, kwargs);
}

// Evaluates the ensemble directly, so the result has no linear columns even when the record has
// linear terms; `predict_internal_booster` goes through `design`, which adds them.
learnkit::BoolCsr RuleFitModel::transform(const fk::Frame& X) {
  const std::shared_ptr<RuleFitRecord> rec = record();
  const std::vector<float> m = frame_matrix(X, feature_names_fitted);
  const std::size_t cols = feature_names_fitted ? feature_names_fitted->size() : X.ncols();
  return rec->rule_ensemble.transform({.data = m.data(), .rows = X.nrows(), .cols = cols}, nullptr,
                                      rule_threads());
}

// --- the rule file -----------------------------------------------------------------

std::string rule_table_json(const RuleTable& table) {
  // The three objects grow side by side in one pass and share each row's key. One row gives
  // {"rule":{"0":"a > 1.0"},"type":{"0":"rule"},"coef":{"0":[0.5]}}, and an empty table gives
  // three empty objects.
  std::string rule = "{", type = "{", coef = "{";
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string key = "\"" + std::to_string(i) + "\":";
    const char* sep = i ? "," : "";
    rule += sep + key + core::py_json_quote(table[i].rule, true);
    type += sep + key + core::py_json_quote(table[i].type, true);
    coef += sep + key + "[";
    for (std::size_t k = 0; k < table[i].coef.size(); ++k)
      coef += (k ? "," : "") + json_number(table[i].coef[k]);
    coef += "]";
  }
  return "{\"rule\":" + rule + "},\"type\":" + type + "},\"coef\":" + coef + "}}";
}

void RuleFitModel::save_rules_to_file(const std::string& file_path) {
  // The record is read here, in process: nothing of the model passes
  // through a file on its way.
  storage::write_file_replace(file_path, rule_table_json(record()->rules));
}

}  // namespace vennelcore::models
