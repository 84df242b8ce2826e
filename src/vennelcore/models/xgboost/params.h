#pragma once
// The settings of the XGBoost estimator and their translation into library
// parameters. The estimator takes the arguments of the library's own
// scikit-learn style wrapper (same names, same defaults: 100 trees, NaN as
// the missing value, everything else left to the library); any other entry is
// an extra argument kept in `kwargs` and handed to the library as it is.
// Nothing here calls the library.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::models {

enum class XgbKind { regressor, classifier };

// "XGBRegressor" or "XGBClassifier".
std::string_view xgb_kind_name(XgbKind kind);
// The default objective of the kind: "reg:squarederror" or "binary:logistic".
std::string_view xgb_default_objective(XgbKind kind);

// True for a named argument of the estimator of `kind`.
bool xgb_is_named_param(XgbKind kind, std::string_view name);

struct XgbSettings {
  core::Value named = core::Value::dict();   // every named argument, in get_params order
  core::Value kwargs = core::Value::dict();  // the extra arguments, in the order given
};

// Settings of a new estimator: the defaults, overridden by the entries of
// `given` (a dict, or None for none).
XgbSettings xgb_settings(XgbKind kind, const core::Value& given);

// set_params: named entries replace their argument, others go to kwargs.
void xgb_set_params(XgbKind kind, XgbSettings& settings, const core::Value& changes);

// get_params: the named arguments, then the extra ones (an extra entry of the
// same name as a named one wins, as a dict update does).
core::Value xgb_get_params(const XgbSettings& settings);

using XgbParamPairs = std::vector<std::pair<std::string, std::string>>;

// The library parameters for `params` (a get_params map, possibly with the
// fit's own entries merged in): entries only the wrapper uses, None values,
// callables and the engine's own entries are left out; GPU settings become
// their CPU counterparts (this build has no CUDA); a list of metrics gives
// one "eval_metric" pair per metric; values the library renamed take their
// current name ("reg:linear" "reg:squarederror"); "validate_parameters" is
// always true.
// Values take Python's text form ("True", "0.1", "(1, 0, -1)").
XgbParamPairs xgb_library_params(const core::Value& params);

// The CPU counterpart of one library setting (tree method "gpu_hist" becomes
// "hist", predictor "gpu_predictor" "cpu_predictor", ...); other values
// unchanged. Empty result: the key is dropped on the CPU.
std::string xgb_cpu_value(std::string_view key, std::string_view value);
// What the library is handed for one text setting: its CPU counterpart under
// the library's current name. Empty result: the key is dropped on the CPU.
std::string xgb_library_value(std::string_view key, std::string_view value);
bool xgb_is_gpu_only_key(std::string_view key);

// The most leaves a histogram tree under monotone constraints grows to.
inline constexpr std::int64_t kMonotoneTreeMaxLeaves = 128;

// Library pairs for a fit whose histogram trees ("hist", "approx") carry
// monotone constraints: where a tree could grow past 128 leaves, "max_leaves"
// becomes 128. The library keeps each node's bounds in a table of 256 nodes
// that it enlarges in the middle of a split, while that split still reads
// the table it just freed; a tree past 255 nodes thus takes values from
// whatever the heap holds there, and the same fit gives other trees from run
// to run. Trees of up to 128 leaves (255 nodes) never enlarge the table.
// Other fits keep their pairs as they are.
void limit_monotone_tree_leaves(XgbParamPairs& pairs);

}  // namespace vennelcore::models
