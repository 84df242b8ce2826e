#include "vennelcore/models/importance/varimp.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <thread>

#include "vennelcore/config/config.h"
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
#include "vennelcore/models/xgboost/files.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/process/wrappers.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/utils/model_libraries.h"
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

namespace {

// The walk of a tree booster's trees, with what it takes from the booster.
struct TreeWalkPlan {
  BoosterTreeSource source;
  std::int64_t max_trees = 0;
  InteractionLimits limits;
  std::size_t threads = 1;
};

TreeWalkPlan walk_plan(BoosterTreeSource source, std::int64_t to_depth, std::int64_t n_trees,
                       std::int64_t nthread) {
  return {.source = std::move(source),
          .max_trees = n_trees > 0 ? n_trees : 0,
          .limits = {.maxInteractionDepth = to_depth, .maxDeepening = -1},
          .threads = nthread > 0 ? static_cast<std::size_t>(nthread)
                                 : static_cast<std::size_t>(host::usable_cpu_count())};
}

std::string interaction_separator() {
  return std::string(1, utils::varimp_sep);
}

// Rows by depth ascending and gain descending, stable: the order is found
// on small keys, and each name moves once, into its row.
RawImportance rows_by_depth_and_gain(std::vector<InteractionGain> gains) {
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

// The table of the trees read from the model, laid out for the walk; none
// where that reading leaves them to walked_from_parsed. Asks nothing of the
// booster.
std::optional<RawImportance> walked_from_model(const TreeWalkPlan& plan) {
  const std::optional<FlatForest> forest = booster_forest(plan.source, plan.max_trees);
  if (!forest) return std::nullopt;
  return rows_by_depth_and_gain(
      interaction_gains(*forest, plan.limits, plan.threads, interaction_separator()));
}

// The table of the parsed trees the model gives, or of the text dump for
// what that reading leaves to it.
RawImportance walked_from_parsed(const XgbBooster& booster, const TreeWalkPlan& plan) {
  const std::optional<std::vector<XgbTree>> direct = booster_trees(booster, plan.max_trees);
  std::optional<XgbModel> parsed;
  if (!direct)
    parsed.emplace(XgbModelParser().get_xgb_model_from_memory(booster.get_dump(true), plan.max_trees));
  const std::vector<XgbTree>& trees = direct ? *direct : parsed->trees();
  std::vector<const XgbTree*> ptrs;
  for (const XgbTree& t : trees) ptrs.push_back(&t);
  return rows_by_depth_and_gain(interaction_gains(ptrs, plan.limits, plan.threads, interaction_separator()));
}

std::int64_t model_n_jobs(const MainModel& model) {
  const Value n_jobs = model.params.is_dict() ? model.params.get("n_jobs", 1) : Value(1);
  return n_jobs.is_number() ? n_jobs.as_int() : 1;
}

// The walk of a model whose table is its tree booster's interactions, when
// getting there changes nothing on the model (its library model in memory,
// no feature names to read back from a file); none otherwise.
std::optional<TreeWalkPlan> tree_walk_plan(MainModel& model, std::int64_t to_depth, std::int64_t n_trees) {
  if (!model.model || model.feature_names_tuple_file || !is_xgboost_family(model) || is_glm_model(model))
    return std::nullopt;
  const XgbBooster& booster = booster_of(model);
  if (booster.booster_name().find("linear") != std::string::npos) return std::nullopt;
  return walk_plan(tree_source(booster), to_depth, n_trees, model_n_jobs(model));
}

}  // namespace

RawImportance booster_feature_interactions(const XgbBooster& booster, std::int64_t to_depth,
                                           std::int64_t n_trees, std::int64_t nthread) {
  const TreeWalkPlan plan = walk_plan(tree_source(booster), to_depth, n_trees, nthread);
  if (std::optional<RawImportance> table = walked_from_model(plan)) return std::move(*table);
  return walked_from_parsed(booster, plan);
}

RawImportance get_df_imp(MainModel& model, const std::vector<std::string>& columns, std::int64_t to_depth,
                         std::int64_t n_trees, const std::function<void()>& meanwhile) {
  if (meanwhile) {
    // The trees are walked on a thread of their own while `meanwhile` runs
    // here; whatever keeps them from that (an error included, which the
    // steps below meet again) leaves the work to run in turn.
    std::optional<TreeWalkPlan> plan;
    try {
      plan = tree_walk_plan(model, to_depth, n_trees);
    } catch (...) {
      plan.reset();
    }
    if (plan) {
      std::optional<RawImportance> table;
      std::exception_ptr error;
      {
        const std::jthread walker([&] {
          try {
            table = walked_from_model(*plan);
          } catch (...) {
            error = std::current_exception();
          }
        });
        meanwhile();
      }
      // The call's own first steps, after what ran "before" it: the booster
      // was fetched for the walk already, its import marks come now.
      model.get_features_from_bytes();
      pools::mark_import_xgboost_or_lightgbm();
      pools::postmark_import_xgboost_or_lightgbm();
      if (error) std::rethrow_exception(error);
      if (!table) table = walked_from_parsed(booster_of(model), *plan);
      for (auto& r : table->rows) r.gain = to_working_precision(r.gain);
      return std::move(*table);
    }
    meanwhile();
  }
  model.get_features_from_bytes();
  RawImportance table;
  if (is_xgboost_family(model)) {
    pools::mark_import_xgboost_or_lightgbm();
    const XgbBooster& booster = booster_of(model);
    pools::postmark_import_xgboost_or_lightgbm();
    const bool linear = booster.booster_name().find("linear") != std::string::npos;
    if (is_glm_model(model) || linear) {
      if (!(is_glm_model(model) && linear)) throw AssertionError(msg::kBadGlmSetup);
      table = try_calc_varimp_gblinear(booster, columns);
    } else {
      table = booster_feature_interactions(booster, to_depth, n_trees, model_n_jobs(model));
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

namespace {

// The object at `path`, and the file gone: a hand-off input lives only
// until it is read.
template <class T>
T take_file(const std::string& path) {
  T out = storage::load_obj<T>(path);
  storage::remove(path);
  return out;
}

std::vector<std::string> column_list(const Value& stored) {
  std::vector<std::string> out;
  for (const Value& c : stored.as_sequence()) out.push_back(c.as_string());
  return out;
}

std::vector<std::string> taken_columns(const DfImpColumns& columns) {
  if (const auto* list = std::get_if<std::vector<std::string>>(&columns)) return *list;
  return column_list(take_file<Value>(std::get<std::string>(columns)));
}

// args: (model_path, columns_path, to_depth, n_trees, df_imp_path). The
// model rated is the stored one, which the worker holds no other copy of.
Value df_imp_task(const pools::TaskCall& call) {
  const std::string model_path = call.args.at(0).as_string();
  const std::shared_ptr<MainModel> model = take_file<std::shared_ptr<MainModel>>(model_path);
  if (!model) throw ValueError(model_path + " holds no model");
  get_df_imp(*model, std::nullopt, DfImpColumns(call.args.at(1).as_string()), call.args.at(2).as_int(),
             call.args.at(3).as_int(), call.args.at(4).as_string());
  return Value();
}

constexpr pools::TaskEntry kImportanceTasks[] = {
    VZ_TASK(kDfImpTask, df_imp_task),
};

Value names_list(const std::vector<std::string>& names) {
  Value::List out;
  for (const std::string& n : names) out.emplace_back(n);
  return Value::list(std::move(out));
}

// The raw table from a one-task worker: the whole model and the columns go
// as files into the working directory of the model's context, the table
// comes back as one. The model stays as it is (the task carries only the
// paths). The worker removes the inputs it has read and this call the
// table it has read; after a failure what is left stays.
RawImportance df_imp_in_worker(MainModel& model, const std::vector<std::string>& columns,
                               const VarimpOptions& options) {
  const std::string model_path = handoff_path(model, "modelf_");
  const std::string columns_path = handoff_path(model, "columnsf_");
  const std::string df_imp_path = handoff_path(model, "impf_");
  storage::save_obj(std::shared_ptr<MainModel>(&model, [](MainModel*) {}), model_path);
  storage::save_obj(names_list(columns), columns_path);
  pools::call_subprocess_onetask(
      {.func = std::string(kDfImpTask),
       .args = Value::tuple({Value(model_path), Value(columns_path), Value(options.to_depth),
                             Value(options.n_trees), Value(df_imp_path)}),
       .kwargs = Value::dict(),
       // grows with the cells of the training data
       .stalled_time_ref = utils::pred_contribs_stall_ref(model.X_shape)});
  return take_file<RawImportance>(df_imp_path);
}

ExpandedImportance calc_varimp_body(MainModel& model, const system::RundriverRuntimeContext* context,
                                    const std::vector<std::string>& columns, const VarimpOptions& options,
                                    const std::function<void()>& meanwhile) {
  const double t0 = now_seconds();
  RawImportance raw;
  if (varimp_in_process(model, context)) {
    raw = get_df_imp(model, columns, options.to_depth, options.n_trees, meanwhile);
  } else {
    if (meanwhile) meanwhile();
    raw = df_imp_in_worker(model, columns, options);
  }
  ExpandedImportance out = expand_raw_importance(std::move(raw), columns, options);
  logging::print_debug(pyformat(msg::kTimingVarimp, now_seconds() - t0));
  return out;
}

}  // namespace

std::optional<RawImportance> get_df_imp(MainModel& model, const std::optional<std::string>& model_path,
                                        const DfImpColumns& columns, std::int64_t to_depth,
                                        std::int64_t n_trees, const std::optional<std::string>& df_imp_path) {
  model.get_features_from_bytes();
  std::shared_ptr<MainModel> stored;
  if (model_path) {
    stored = take_file<std::shared_ptr<MainModel>>(*model_path);
    if (!stored) throw ValueError(*model_path + " holds no model");
  }
  const std::vector<std::string> cols = taken_columns(columns);
  RawImportance table = get_df_imp(stored ? *stored : model, cols, to_depth, n_trees);
  if (!df_imp_path) return table;
  storage::save_obj(table, *df_imp_path);
  return std::nullopt;
}

void register_importance_tasks() {
  pools::register_tasks(kImportanceTasks);
}

bool varimp_in_process(const MainModel& model, const system::RundriverRuntimeContext* context) {
  if (!is_xgboost_family(model)) return true;
  if (pools::xgboost_or_lightgbm_already_imported() && context && context->pid != ::getpid()) return true;
  return !config::config().get("xgb_in_subprocess").truthy();
}

ExpandedImportance calc_varimp(MainModel& model,
                               const std::shared_ptr<system::RundriverRuntimeContext>& context,
                               const std::vector<std::string>& columns, const VarimpOptions& options,
                               const std::function<void()>& meanwhile) {
  return process::trace_call(
      "calc_varimp", {}, [&] { return calc_varimp_body(model, context.get(), columns, options, meanwhile); });
}

ExpandedImportance expand_raw_importance(RawImportance raw, const std::vector<std::string>& columns,
                                         const VarimpOptions& options) {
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

  return imp_to_fullimp(kept, options);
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
