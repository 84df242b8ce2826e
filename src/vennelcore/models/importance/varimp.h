#pragma once
// Variable importance of a fitted model: the raw table of its importance
// source (feature interactions of the tree booster, weights of the linear
// booster, or the table a family stored at fit), completed with requested
// columns that received none, and expanded into the full table.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

// The feature interactions of a tree booster as a raw table: one row per
// interaction, names joined by "|", depth 0 for one feature, rows by depth
// ascending and gain descending. The trees are walked on at most `nthread`
// threads (the model's "n_jobs"; not positive: every processor).
RawImportance booster_feature_interactions(const XgbBooster& booster, std::int64_t to_depth,
                                           std::int64_t n_trees, std::int64_t nthread = 1);

// The pair (full table, short table) of a fitted model. `context` is
// accepted for the callers' sake: the work always runs in this process.
// `meanwhile` as for get_df_imp.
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
