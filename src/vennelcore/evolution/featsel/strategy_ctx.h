#pragma once
// The typed arguments of the feature-selection strategies (Boruta, the
// permutation scheme and the interaction scheme): what the feature search or
// the column-limit step hands them, instead of keyword maps. Options that
// only the permutation scheme reads are kept apart in `FsOptions`.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/scoring/gene_gains.h"
#include "vennelcore/evolution/union/gene_output.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::evolution {

// Training and validation row positions of one split.
using RowSplit = std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>;
// Fold repetitions, each a list of splits.
using FoldList = std::vector<std::vector<RowSplit>>;

struct StrategyCtx {
  logging::LoggerArg logger;
  std::shared_ptr<system::RundriverRuntimeContext> context;
  std::int64_t num = 1;
  std::int64_t classes = 1;
  std::string score_f;  // the scorer's key
  bool maximize = false;
  ColumnMapPtr col_dict;  // shared with the caller: the schemes narrow it in place
  core::Value param;      // the model parameters (a dict)
  std::string df_path;    // the stored training frame
  std::string target;
  FoldList folds;
  std::shared_ptr<transformers::TargetStep> target_transform;
  std::optional<std::int64_t> random_state;
  core::Value labels;  // class labels (codes) for a classification, none otherwise
  std::optional<int> accuracy, time_tolerance, interpretability;
  std::optional<std::int64_t> optimal_n_estimators;
  std::optional<std::int64_t> ngenes_min, ngenes_max, ngenes_start;
  std::optional<std::int64_t> nfeatures_min, nfeatures_max, nfeatures_start;
  IndividualPtr base_indiv;
  std::shared_ptr<const genes::TimeSeriesGeneInfo> tsgi;
  std::optional<genes::TrainShape> train_shape;
  GenesCollectionPtr genes_collection;
  // Further options handed to every individual built ("description",
  // "experiment_id", "tmp_dir", ...); never a task handle.
  core::ValueMap kwargs;
};

struct FsOptions {
  bool defaults = false;
  bool basesimple = false;
  bool do_te = true;
  bool num_as_cat = true;
  std::optional<std::int64_t> max_rows_fs = std::nullopt;  // none: the setting
  bool impute_nan = true;
  std::optional<std::int64_t> kfolds = std::nullopt;  // none: 5 above accuracy 8, else 3
  std::vector<std::optional<std::int64_t>> depthlist{std::nullopt};
  bool report_info = true;
};

// The seed every strategy needs (AssertionError when it is unset). A
// missing training shape fails where a gene pool is made.
std::int64_t require_seed(const StrategyCtx& ctx);
// Whether a knob (accuracy, time tolerance) is above 8; an unset knob
// cannot be compared (TypeError).
bool knob_above_8(const std::optional<int>& knob);
std::optional<std::string> booster_of(const core::Value& param);
// The gene id at the head of a feature name; ValueError naming the column
// when it has none.
std::int64_t gene_id_or_throw(const std::string& column);
// Missing values of every column become the column's largest finite value
// plus 1 (0 for a column without any finite value); infinities are clamped
// to the finite range first, so every value is finite afterwards.
void fill_missing_max_plus_one(std::vector<double>& X, std::size_t n, std::size_t p);
// The permutation and interaction schemes' fill, as float64 columns under
// the same names: missing values become the column's largest value plus 1,
// infinities counting and left as they are (the boosted-tree matrix clamps
// them); a column without any value stays missing, which the models take
// as missing.
framekit::Frame filled_frame(const framekit::Frame& X);
// The individuals' keyword options without a task handle.
core::ValueMap individual_kwargs(const core::ValueMap& kwargs);

}  // namespace vennelcore::evolution
