/*
 * Adds columns computed from the whole frame by functions looked up by name in a process-wide
 * registry. register_calc_feature fills that registry and calc_feature reads it, both under one
 * mutex. A transformer holds pairs of column name and function name, set through from_state, and
 * resolves them while transform runs, so the functions must be registered by then. fit records
 * column names and calls none of the functions.
 */
#include "vennelcore/transformers/numeric/calc_features.h"

#include <map>
#include <mutex>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/list_utils.h"

namespace vennelcore::transformers {
namespace {

std::mutex g_mutex;
// The map sits inside the function so that it is built on first use: a registration made while
// another source file initialises its statics still finds it ready. Callers hold g_mutex for as
// long as they use the reference.
std::map<std::string, CalcFeatureFn>& functions() {
  static std::map<std::string, CalcFeatureFn> fns;
  return fns;
}

}  // namespace

void register_calc_feature(const std::string& name, CalcFeatureFn fn) {
  std::lock_guard lock(g_mutex);
  // A second registration under the same name replaces the first.
  functions()[name] = std::move(fn);
}

CalcFeatureFn calc_feature(const std::string& name) {
  std::lock_guard lock(g_mutex);
  auto it = functions().find(name);
  if (it == functions().end()) throw KeyError(py_repr(core::Value(name)));
  // Returned as a copy, so the caller runs the function after the lock is released.
  return it->second;
}

CalcFeaturesTransformer::CalcFeaturesTransformer(const core::ValueMap& /*new_features_dict*/,
                                                 bool /*keep_all_cols*/,
                                                 std::vector<std::string> /*output_features_to_drop*/) {
  throw Exception(std::string(kUnsupported));
}

std::shared_ptr<Transformer> CalcFeaturesTransformer::make(const core::ValueMap& /*bound*/) {
  throw Exception(std::string(kUnsupported));
}

std::shared_ptr<CalcFeaturesTransformer> CalcFeaturesTransformer::from_state(
    std::vector<std::pair<std::string, std::string>> new_features_dict, bool keep_all_cols,
    std::vector<std::string> output_features_to_drop) {
  auto t = std::make_shared<CalcFeaturesTransformer>();
  t->new_features_dict_ = std::move(new_features_dict);
  t->keep_all_cols_ = keep_all_cols;
  t->output_features_to_drop_ = std::move(output_features_to_drop);
  return t;
}

const TransformerClassInfo& CalcFeaturesTransformer::class_info() const {
  return transformer_class(kClassName);
}

CalcFeaturesTransformer& CalcFeaturesTransformer::fit(const framekit::Frame& X, const Target& /*y*/,
                                                      const FitParams& /*fit_params*/) {
  std::vector<std::string> all = X.names();
  for (const auto& [name, fn] : new_features_dict_) all.push_back(name);
  // With X holding a and b, and computed columns b and c, the result is a, b, c.
  all_cols_ = utils::remove_duplicates(all);
  return *this;
}

framekit::Frame CalcFeaturesTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                   const FitParams& /*fit_params*/) {
  framekit::Frame work = X;
  // An unregistered name throws KeyError here, after the functions listed before it have run.
  for (const auto& [name, fn] : new_features_dict_) work.set_column(name, calc_feature(fn)(work));
  std::vector<std::string> keys;
  for (const auto& [name, fn] : new_features_dict_) keys.push_back(name);
  framekit::Frame out = keep_all_cols_ ? work : work.select(keys);
  // Taken before the pruning, so the recorded names still include the dropped ones.
  output_feature_names_ = out.names();
  return without_columns(out, dropped_names());
}

std::vector<std::string> CalcFeaturesTransformer::input_feature_names() const {
  if (keep_all_cols_) {
    if (!all_cols_) throw AttributeError(std::string(kNoAllCols));
    return *all_cols_;
  }
  std::vector<std::string> keys;
  for (const auto& [name, fn] : new_features_dict_) keys.push_back(name);
  return keys;
}

}  // namespace vennelcore::transformers
