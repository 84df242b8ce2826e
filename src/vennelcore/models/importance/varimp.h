#pragma once
// Variable importance of a fitted model: the raw table of its importance
// source (feature interactions of the tree booster, weights of the linear
// booster, or the table a family stored at fit), completed with requested
// columns that received none, and expanded into the full table.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vennelcore/models/base/main_model.h"
#include "vennelcore/models/importance/expand.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/models/xgboost/booster.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::models {

// The raw table of one fitted model, in the working precision. For the
// XGBoost family the booster's interactions up to `to_depth` over its first
// `n_trees` trees (all when not positive), or the linear weights of a
// GLMModel; for other families the stored `feature_importances`, converted in
// place. AssertionError "Bad GLM setup for varimp calculation" for a linear
// booster outside GLMModel or a GLMModel without one.
//
// `meanwhile` (when given) runs on this thread once, before any of the
// work's errors is raised, as if it ran just before the call: the trees of
// a tree booster are read and walked on another thread while it runs, so
// it may use the model (predict with it) but not change it.
RawImportance get_df_imp(MainModel& model, const std::vector<std::string>& columns, std::int64_t to_depth,
                         std::int64_t n_trees, const std::function<void()>& meanwhile = {});

// The columns a worker's get_df_imp is given: the list itself, or the path
// of an object file that holds it.
using DfImpColumns = std::variant<std::vector<std::string>, std::string>;

// get_df_imp with its inputs and its result as files, the form a worker
// runs. The feature names of `model` are read back first; the model rated
// is the one stored at `model_path` (an object file of a whole model) when
// given, else `model`; a column path is read the same way. Each input file
// is removed as soon as it is read, before any work. With `df_imp_path` the
// table is stored there (save_obj) and nothing is returned; without it the
// table is returned and no file written.
std::optional<RawImportance> get_df_imp(MainModel& model, const std::optional<std::string>& model_path,
                                        const DfImpColumns& columns, std::int64_t to_depth,
                                        std::int64_t n_trees,
                                        const std::optional<std::string>& df_imp_path = std::nullopt);

// The worker task behind calc_varimp's hand-off: args (model_path,
// columns_path, to_depth, n_trees, df_imp_path).
inline constexpr std::string_view kDfImpTask = "MainModel.get_df_imp";
void register_importance_tasks();

// Whether calc_varimp rates `model` in this process: any family but the
// XGBoost one; that one too when the boosting library is already loaded
// here and this is not the process `context` (given) was made in, a worker
// of the run; else when `xgb_in_subprocess` is off.
bool varimp_in_process(const MainModel& model, const system::RundriverRuntimeContext* context);

// The feature interactions of a tree booster as a raw table: one row per
// interaction, names joined by "|", depth 0 for one feature, rows by depth
// ascending and gain descending. The trees are walked on at most `nthread`
// threads (the model's "n_jobs"; not positive: every processor).
RawImportance booster_feature_interactions(const XgbBooster& booster, std::int64_t to_depth,
                                           std::int64_t n_trees, std::int64_t nthread = 1);

// The pair (full table, short table) of a fitted model. Where
// varimp_in_process says no, the raw table comes from a one-task worker:
// the model and the columns go to it as files ("modelf_", "columnsf_" and a
// UUID) in the working directory of the model's context, and its table
// comes back as a file ("impf_"), removed once read; `meanwhile` then runs
// first, before the hand-off. Otherwise `meanwhile` as for get_df_imp.
ExpandedImportance calc_varimp(MainModel& model,
                               const std::shared_ptr<system::RundriverRuntimeContext>& context,
                               const std::vector<std::string>& columns, const VarimpOptions& options = {},
                               const std::function<void()>& meanwhile = {});

// calc_varimp's work on a raw table: the rows between `from_depth` and
// `to_depth`, each of `columns` without a depth-0 row added with gain 0
// (when `from_depth` is 0), then expanded. A table without rows counts as
// gain 1 for every column.
ExpandedImportance expand_raw_importance(RawImportance raw, const std::vector<std::string>& columns,
                                         const VarimpOptions& options);

// The full table with the fixed limits the shift detectors use.
FullImportance imp_features(MainModel& model, const std::vector<std::string>& columns);

}  // namespace vennelcore::models
