/*
 * Translates a general parameter map into the record a LightGBM estimator is built from, plus the
 * values that travel beside it, such as the evaluation metric and the patience. The caller's map
 * is first completed in place with the class count, the objective and the depth and leaf pair; a
 * deep copy is then renamed, given defaults and stripped of foreign keys. The steps depend on
 * their order: the class count picks the objective, and the depth and leaf pair must be settled
 * before the leaf count is checked. At the end the final leaf count is written back to the
 * caller's map.
 */
#include "vennelcore/models/lightgbm/transcribe.h"

#include <array>
#include <cmath>
#include <string_view>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/lightgbm/full_params.h"
#include "vennelcore/models/lightgbm/messages.h"
#include "vennelcore/models/params/clean_up.h"
#include "vennelcore/models/params/values.h"

namespace vennelcore::models {

namespace {

using core::Value;

// Keys of other families, of process control and of the search: never
// LightGBM parameters.
constexpr std::array<std::string_view, 33> kDropped = {"debug_verbose",
                                                       "ngenes",
                                                       "ngenes_max",
                                                       "early_stopping_threshold",
                                                       "gamma",
                                                       "monotonicity_constraints",
                                                       "trigger_size",
                                                       "reduce_count",
                                                       "superproc_type",
                                                       "max_workers",
                                                       "uses_gpu",
                                                       "proc_type",
                                                       "min_lambda_fraction",
                                                       "n_lambda",
                                                       "optimal_n_estimators",
                                                       "normalize_type",
                                                       "ort_loss",
                                                       "ort_loss_tau",
                                                       "l1",
                                                       "dropout",
                                                       "batch_size",
                                                       "layers",
                                                       "l2",
                                                       "epochs",
                                                       "add_attention",
                                                       "chunk_size",
                                                       "strategy",
                                                       "add_wide",
                                                       "activation",
                                                       "tolerance",
                                                       "coordinate_selection",
                                                       "score_f_name",
                                                       "model_origin"};

// Exact, case-sensitive match; an objective that is not text belongs to no list.
bool in_list(const Value& objective, std::span<const std::string_view> list) {
  if (!objective.is_string()) return false;
  for (const std::string_view o : list)
    if (objective.as_string() == o) return true;
  return false;
}

// A value that is not text is searched in its Python text form, so this test accepts more than
// in_list does.
bool text_contains(const Value& v, std::string_view part) {
  const std::string s = v.is_string() ? v.as_string() : core::py_str(v);
  return s.find(part) != std::string::npos;
}

// Removes the key and returns its value, or returns the fallback and leaves the map alone. The
// value is copied before the erase because v points into the map. Popping a key twice is therefore
// harmless.
Value pop(Value& m, std::string_view key, Value fallback) {
  const Value k{std::string(key)};
  if (const Value* v = m.find(k)) {
    Value out = *v;
    m.erase(k);
    return out;
  }
  return fallback;
}

// The class count as the map gives it: "num_classes" unless it is None or
// 0, else "num_class".
Value given_classes(const Value& m) {
  // For example, "num_classes" 0 with "num_class" 3 gives 3.
  if (const Value* v = m.find("num_classes"); v && !v->is_null() && !(v->is_number() && v->as_double() == 0))
    return *v;
  return m.get("num_class", Value());
}

}  // namespace

bool lightgbm_linear_objective(const Value& objective) {
  return in_list(objective, kLinearObjectives);
}

bool lightgbm_binary_objective(const Value& objective) {
  return in_list(objective, kBinaryObjectives);
}

LgbTranscribeSettings lightgbm_transcribe_settings() {
  const auto& cfg = config::config();
  // The flags start-up bound (no probe runs here).
  return {.have_gpu_lightgbm = library_flags().have_gpu_lightgbm,
          .default_lightgbm_max_bin = cfg.get("default_lightgbm_max_bin").as_int(),
          .min_max_bin = cfg.get("min_max_bin").as_int()};
}

LgbTranscription transcribe_lightgbm_params(Value& params, const LgbTranscribeSettings& s) {
  if (!params.is_dict())
    throw TypeError(pyformat(lgb_messages::kNotAParameterMap, Value(params.type_name())));
  // The map is edited as the steps go: a failure keeps what was written
  // before it (the family's name first).
  Value& m = params;
  LgbTranscription out;
  m.set("booster", "lightgbm");
  // Taken from the caller's map, which keeps its labels; the copy loses them further down.
  out.labels = m.get("labels", Value());

  // Class count and objective defaults.
  Value classes = given_classes(m);
  // Without a count the objective must reveal it: "reg:linear" contains "linear" and gives 1,
  // "binary:logistic" gives 2. A multiclass objective such as "multi:softprob" does not tell how
  // many classes there are, so it throws.
  if (classes.is_null()) {
    const Value* objective = m.find("objective");
    if (!objective) throw Exception(lgb_messages::kObjectiveOrNumClasses);
    if (text_contains(*objective, "linear") || lightgbm_linear_objective(*objective))
      classes = 1;
    else if (text_contains(*objective, "binary") || lightgbm_binary_objective(*objective))
      classes = 2;
    else
      throw Exception(lgb_messages::kMustKnowClasses);
  }
  // A NaN count fails here too, since its comparison with 1 is false.
  VZ_ASSERT(classes.is_number() && classes.as_double() >= 1,
            pyformat(lgb_messages::kClassesInvalid, Value(core::py_str(classes))));
  const std::int64_t n = classes.as_int();
  // The metric is replaced only together with a missing objective; a caller who names an objective
  // keeps their own metric, or none.
  if (!m.contains("objective")) {
    m.set("objective", n == 1 ? "reg:linear" : n == 2 ? "binary:logistic" : "multi:softprob");
    m.set("eval_metric", n == 1 ? "rmse" : "logloss");
  }
  if (n > 2 || m.get("objective") == Value("multi:softprob")) m.set("num_class", classes);
  // The count the map holds now; when it holds none, the derived count
  // stays (it chose the objective defaults above).
  if (const Value again = given_classes(m); !again.is_null()) classes = again;

  // Depth and leaf pair.
  const Value* depth = m.find("max_depth");
  const Value* leaves = m.find("max_leaves");
  const Value* policy = m.find("grow_policy");
  // Only one of depth and leaves may be given for this step to act; with both or neither the map
  // stays as it is. The growth policy decides which of the two limits remains, and the other
  // becomes 0.
  if (depth && policy && !leaves) {
    if (*policy == Value("depthwise")) {
      m.set("max_depth", py_int(*depth));
      m.set("max_leaves", 0);
    } else if (*policy == Value("lossguide")) {
      // The leaves are computed before the depth is cleared, as they derive from it: depth 6 gives
      // 64 leaves.
      m.set("max_leaves", py_pow2(*depth));
      m.set("max_depth", 0);
    }
  } else if (leaves && policy && !depth) {
    if (*policy == Value("depthwise")) {
      // Written as a negated comparison so that NaN is refused along with values below 1, for
      // which the logarithm gives no usable depth.
      if (!(leaves->as_double() >= 1))
        throw ValueError(pyformat(lgb_messages::kDepthwiseNeedsLeaves, Value(core::py_str(*leaves))));
      // The cast truncates: 100 leaves have a log2 of about 6.64 and give depth 6, a tree of at
      // most 64 leaves.
      m.set("max_depth", static_cast<std::int64_t>(std::log2(leaves->as_double())));
      m.set("max_leaves", 0);
    } else if (*policy == Value("lossguide")) {
      m.set("max_leaves", py_int(*leaves));
      m.set("max_depth", 0);
    }
  }

  // The record.
  Value r = m.deep_copy();
  r.set("boosting_type", "gbdt");
  r.set("importance_type", "gain");
  // Popped even when no GPU build is present, so the key leaves the record either way.
  std::int64_t gpus = pop(r, "n_gpus", Value(0)).as_int();
  if (!s.have_gpu_lightgbm) gpus = 0;
  if (gpus > 0) {
    r.set("device_type", "gpu");
    r.set("gpu_device_id", pop(r, "gpu_id", Value(0)));
    r.set("gpu_platform_id", 0);
  } else {
    r.set("device_type", "cpu");
  }
  const Value asked = r.get("max_bin", Value(s.default_lightgbm_max_bin));
  // One bin fewer than asked, but at least 2 and at least the configured minimum: 256 becomes 255
  // if that minimum is no higher. The GPU cap is applied last and so overrides the minimum.
  std::int64_t bins = std::max<std::int64_t>({2, s.min_max_bin, asked.as_int() - 1});
  if (gpus > 0) bins = std::min<std::int64_t>(bins, 255);
  r.set("max_bin", bins);
  // The two sampling seeds are offsets of the model's seed, so 42 gives 43 and 44 and equal seeds
  // repeat the same pair.
  const Value seed = pop(r, "random_state", Value(42));
  r.set("feature_fraction_seed", Value(seed.as_int() + 1));
  r.set("bagging_seed", Value(seed.as_int() + 2));
  r.set("n_jobs", pop(r, "n_jobs", Value(10)));
  r.set("num_leaves", pop(r, "max_leaves", Value(120)));
  const Value objective = r.get("objective", Value());
  // -1 marks a missing "num_classes"; "num_class" then stands in, and 1 after that.
  Value num_class = pop(r, "num_classes", Value(-1));
  if (num_class == Value(-1)) num_class = pop(r, "num_class", Value(1));
  r.set("num_class", num_class);
  if (objective == Value("reg:linear")) {
    r.set("objective", "regression");
    r.set("num_class", 1);
    r.set("metric", "rmse");
  } else if (objective == Value("multi:softprob")) {
    r.set("objective", "multiclass");
    r.set("metric", "multi_logloss");
  } else if (objective == Value("binary:logistic")) {
    // LightGBM's binary objective trains a single output, hence num_class 1 although there are two
    // classes.
    r.set("objective", "binary");
    r.set("num_class", 1);
    r.set("metric", "binary");
  }
  // Tests the name the map gave, not the one just written to the record, so listed objectives that
  // the branches above do not rename also get a single output.
  if (lightgbm_linear_objective(objective) || lightgbm_binary_objective(objective)) r.set("num_class", 1);
  // LightGBM reads a depth of -1 as no limit. This runs before the leaf count is derived, so a
  // depth of 0 does not pass as 2 ** 0.
  if (const Value* d = r.find("max_depth"); d && *d == Value(0)) r.set("max_depth", -1);
  // A depthwise map arrives with 0 leaves, which are derived from the depth here: depth 6 gives
  // 64.
  if (py_less(r.get("num_leaves"), Value(1))) r.set("num_leaves", py_pow2(r.get("max_depth")));
  // A tree needs two leaves to split at all: a fraction (2 ** -1) or a
  // single leaf would train nothing, or fail deep inside the library.
  if (py_less(r.get("num_leaves"), Value(2)))
    throw ValueError(pyformat(lgb_messages::kTooFewLeaves, Value(core::py_str(r.get("num_leaves"))),
                              Value(core::py_str(r.get("max_depth", Value())))));
  r.set("min_child_weight", r.get("min_child_weight", Value(1)));
  // Only an explicit false "silent" turns output on; a missing key counts as silent.
  if (const Value* silent = r.find("silent"); silent && !silent->truthy())
    r.set("verbose", pop(r, "debug_verbose", Value(1)));
  else
    r.set("verbose", -1);

  pop(r, "labels", Value());
  pop(r, "num_parallel_tree", Value());
  const Value tmp = pop(r, "tmp_dir", Value("./"));
  out.tmp_dir = tmp.is_string() ? tmp.as_string() : "./";
  // "gpu_id" is still present here when the CPU branch was taken.
  for (const char* k : {"gpu_id", "booster", "updater", "tree_method"}) pop(r, k, Value());
  const Value drop = pop(r, "output_features_to_drop_more", Value::list());
  if (drop.is_sequence())
    for (const Value& d : drop.as_sequence()) out.output_features_to_drop_more.push_back(d.as_string());
  pop(r, "grow_policy", Value());
  // The record carries "metric" instead, so the caller's "eval_metric" does not reach the library
  // through this map.
  pop(r, "eval_metric", Value());
  out.silent = pop(r, "silent", Value(true)).truthy();
  // Must follow the reads above: "debug_verbose" is in this list and would be lost before
  // "verbose" is set.
  for (const std::string_view k : kDropped) pop(r, k, Value());

  const std::int64_t count = classes.is_null() ? n : classes.as_int();
  r = lightgbm_full_params(count, r);
  // These two are taken out after the full set is built, so they are the values
  // lightgbm_full_params returned. The fit receives them as training arguments, not as estimator
  // parameters.
  out.eval_metric = pop(r, "metric", Value());
  out.early_stopping_rounds = pop(r, "early_stopping_rounds", Value());
  const Value leaves_out = r.get("num_leaves");
  // Reports the leaf count in use back to the caller, replacing the 0 a depthwise map was given; a
  // negative count is stored as 0.
  m.set("max_leaves", py_less(leaves_out, Value(0)) ? Value(0) : leaves_out);

  out.lightgbm_params = std::move(r);
  out.num_classes = classes;
  return out;
}

}  // namespace vennelcore::models
