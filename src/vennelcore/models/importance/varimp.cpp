#include "vennelcore/models/importance/varimp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/host/cpu_set.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/glm/varimp.h"
#include "vennelcore/models/importance/booster_trees.h"
#include "vennelcore/models/importance/interactions.h"
#include "vennelcore/models/importance/tree_dump.h"
#include "vennelcore/models/training/messages.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/models/xgboost/booster_access.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::models {

namespace msg = training_messages;

namespace {

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const XgbBooster& booster_of(MainModel& model) {
  const std::shared_ptr<LibraryModel> lib = model.get_model();
  const auto* access = dynamic_cast<const XgbBoosterAccess*>(lib.get());
  if (!access) throw RuntimeError(pyformat(msg::kNoTreeBooster, Value(model.class_name())));
  return access->xgb_booster();
}

}  // namespace

RawImportance booster_feature_interactions(const XgbBooster& booster, std::int64_t to_depth,
                                           std::int64_t n_trees, std::int64_t nthread) {
  const std::int64_t max_trees = n_trees > 0 ? n_trees : 0;
  const InteractionLimits limits{.maxInteractionDepth = to_depth, .maxDeepening = -1};
  const std::size_t threads =
      nthread > 0 ? static_cast<std::size_t>(nthread) : static_cast<std::size_t>(host::usable_cpu_count());
  const std::string separator(1, utils::varimp_sep);
  // The trees straight from the model, laid out for the walk; else the
  // parsed trees the model gives, and the text dump for what that reading
  // leaves to it.
  std::vector<InteractionGain> gains;
  if (const std::optional<FlatForest> forest = booster_forest(booster, max_trees)) {
    gains = interaction_gains(*forest, limits, threads, separator);
  } else {
    const std::optional<std::vector<XgbTree>> direct = booster_trees(booster, max_trees);
    std::optional<XgbModel> parsed;
    if (!direct)
      parsed.emplace(XgbModelParser().get_xgb_model_from_memory(booster.get_dump(true), max_trees));
    const std::vector<XgbTree>& trees = direct ? *direct : parsed->trees();
    std::vector<const XgbTree*> ptrs;
    for (const XgbTree& t : trees) ptrs.push_back(&t);
    gains = interaction_gains(ptrs, limits, threads, separator);
  }
  // Rows by depth ascending and gain descending, stable: the order is found
  // on small keys, and each name moves once, into its row.
  struct Key {
    std::int64_t depth;
    double gain;
    std::size_t at;
  };
  std::vector<Key> keys;
  keys.reserve(gains.size());
  for (std::size_t i = 0; i < gains.size(); ++i)
    keys.push_back({.depth = gains[i].depth, .gain = gains[i].gain, .at = i});
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.gain > b.gain;
  });
  RawImportance out;
  out.rows.reserve(keys.size());
  for (const Key& k : keys)
    out.rows.push_back({.fi = std::move(gains[k.at].name), .fi_depth = k.depth, .gain = k.gain});
  return out;
}

RawImportance get_df_imp(MainModel& model, const std::vector<std::string>& columns, std::int64_t to_depth,
                         std::int64_t n_trees) {
  model.get_features_from_bytes();
  RawImportance table;
  if (is_xgboost_family(model)) {
    const XgbBooster& booster = booster_of(model);
    const bool linear = booster.booster_name().find("linear") != std::string::npos;
    if (is_glm_model(model) || linear) {
      if (!(is_glm_model(model) && linear)) throw AssertionError(msg::kBadGlmSetup);
      table = try_calc_varimp_gblinear(booster, columns);
    } else {
      const Value n_jobs = model.params.is_dict() ? model.params.get("n_jobs", 1) : Value(1);
      table =
          booster_feature_interactions(booster, to_depth, n_trees, n_jobs.is_number() ? n_jobs.as_int() : 1);
    }
  } else {
    if (model.feature_importances.is_null())
      throw RuntimeError(pyformat(msg::kNoStoredImportance, Value(model.class_name())));
    auto stored = model.feature_importances.as_object<RawImportanceObject>();
    // The stored table itself is converted, as the family keeps it.
    for (auto& r : stored->table.rows) r.gain = to_working_precision(r.gain);
    return stored->table;
  }
  for (auto& r : table.rows) r.gain = to_working_precision(r.gain);
  return table;
}

ExpandedImportance calc_varimp(MainModel& model,
                               const std::shared_ptr<system::RundriverRuntimeContext>& /*context*/,
                               const std::vector<std::string>& columns, const VarimpOptions& options) {
  const double t0 = now_seconds();
  RawImportance raw = get_df_imp(model, columns, options.to_depth, options.n_trees);
  if (raw.empty())
    for (const auto& c : columns) raw.rows.push_back({.fi = c, .fi_depth = 0, .gain = 1.0});

  RawImportance kept;
  for (auto& r : raw.rows)
    if (r.fi_depth >= options.from_depth && r.fi_depth <= options.to_depth)
      kept.rows.push_back({.fi = std::move(r.fi), .fi_depth = r.fi_depth, .gain = r.gain});

  std::set<std::string> depth0;
  for (const auto& r : kept.rows)
    if (r.fi_depth == 0) depth0.insert(r.fi);
  std::set<std::string> missing;
  for (const auto& c : columns)
    if (!depth0.count(c)) missing.insert(c);
  if (!missing.empty() && options.from_depth == 0) {
    // Depth ascending, then gain descending with missing gains last: an
    // order of keys, so a stable sort has one result. The rows are most
    // often in that order already, as read; the added ones (all of one key)
    // then merge in after the rows of their key, as the sort puts them.
    const auto before = [](const RawImportanceRow& a, const RawImportanceRow& b) {
      if (a.fi_depth != b.fi_depth) return a.fi_depth < b.fi_depth;
      const bool an = std::isnan(a.gain);
      const bool bn = std::isnan(b.gain);
      if (an || bn) return !an && bn;
      return a.gain > b.gain;
    };
    const auto read = static_cast<std::ptrdiff_t>(kept.rows.size());
    const bool in_order = std::is_sorted(kept.rows.begin(), kept.rows.end(), before);
    for (const auto& c : missing) kept.rows.push_back({.fi = c, .fi_depth = 0, .gain = 0.0});
    if (in_order) {
      std::inplace_merge(kept.rows.begin(), kept.rows.begin() + read, kept.rows.end(), before);
    } else {
      std::stable_sort(kept.rows.begin(), kept.rows.end(), before);
    }
  }

  ExpandedImportance out = imp_to_fullimp(kept, options);
  logging::print_debug(pyformat(msg::kTimingVarimp, now_seconds() - t0));
  return out;
}

FullImportance imp_features(MainModel& model, const std::vector<std::string>& columns) {
  const VarimpOptions options{.how_many_per_level = 14,
                              .how_many_depth0 = 10000,
                              .drop_frac = 1e-7,
                              .n_trees = -1,
                              .from_depth = 0,
                              .to_depth = 7,
                              .prune_count = 100};
  return calc_varimp(model, model.context, columns, options).full;
}

}  // namespace vennelcore::models
