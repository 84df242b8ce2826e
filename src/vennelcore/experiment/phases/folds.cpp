// The validation scheme: cross-validation folds (stratified where the
// classes need it), folds from a fold column, or with validation data one
// split of the training rows followed by the validation rows; the fold
// files of each split, a tuning copy of the first, and the column groups
// (prep/column_groups.h). With a time column the splits are time-ordered:
// by time or row order with the lag-based recipe off (phases/time_folds.h),
// with the recipe's own forecast windows when it is on (phases/lag_splits.h).
#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/experiment/phases/ensemble_folds.h"
#include "vennelcore/experiment/phases/fold_downsample.h"
#include "vennelcore/experiment/phases/lag_splits.h"
#include "vennelcore/experiment/phases/split_report.h"
#include "vennelcore/experiment/phases/time_folds.h"
#include "vennelcore/experiment/phases/tuning_copy.h"
#include "vennelcore/experiment/prep/column_groups.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/system/process_memory.h"
#include "vennelcore/utils/folds.h"
#include "vennelcore/models/base/device_probes.h"

namespace vennelcore::experiment {

namespace {

framekit::NdArray target_array(const framekit::Frame& train, const std::string& target) {
  return framekit::NdArray::from_frame(train.select_one(target), framekit::DType::float64);
}

void check_split_classes(const RundriverArgs& args, const framekit::Frame& data, const RowFold& fold) {
  if (!args.classification) return;
  const auto& y = data.column(args.target);
  std::set<std::int64_t> seen, unseen;
  for (auto i : fold.first) seen.insert(y.get(static_cast<std::size_t>(i)).as_int());
  for (auto i : fold.second)
    if (!seen.count(y.get(static_cast<std::size_t>(i)).as_int()))
      unseen.insert(y.get(static_cast<std::size_t>(i)).as_int());
  if (unseen.empty()) return;
  Value::List items;
  for (auto u : unseen) items.emplace_back(u);
  raise<InvalidDataError>(
      core::pyformat(kHoldoutClassesUnseen, Value(core::py_str(Value::list(std::move(items))))));
}

// The classes of one side of a split, as the label codes the target holds.
std::set<std::int64_t> side_classes(const RundriverArgs& args, const framekit::Frame& data,
                                    const std::vector<std::int64_t>& rows) {
  const auto& y = data.column(args.target);
  std::set<std::int64_t> out;
  for (const auto i : rows) out.insert(y.get(static_cast<std::size_t>(i)).as_int());
  return out;
}

// Every split of a classification trains on as many classes as the others.
void check_fold_class_counts(const std::vector<std::set<std::int64_t>>& train_classes) {
  if (train_classes.size() < 2) return;
  const bool same = std::all_of(train_classes.begin(), train_classes.end(),
                                [&](const auto& c) { return c.size() == train_classes.front().size(); });
  if (same) return;
  std::string text = "{";
  for (std::size_t k = 0; k < train_classes.size(); ++k) {
    text += (k ? ", " : "") + std::to_string(k) + ": array([";
    std::size_t j = 0;
    for (const auto c : train_classes[k]) text += (j++ ? ", " : "") + std::to_string(c);
    text += "])";
  }
  raise<InvalidDataError>(core::pyformat(kFoldClassCountsDiffer, Value(text + "}")));
}

// The caller's folds reach the split loop as given: each side must name
// rows, and by their positions from the start.
void check_fold_positions(const RowFold& fold, std::size_t fold_id) {
  const Value number(static_cast<std::int64_t>(fold_id + 1));
  if (fold.first.empty() || fold.second.empty()) raise<AssertionError>(core::pyformat(kFoldSideEmpty, number));
  if (*std::min_element(fold.first.begin(), fold.first.end()) < 0 ||
      *std::min_element(fold.second.begin(), fold.second.end()) < 0)
    raise<AssertionError>(core::pyformat(kFoldNegativePosition, number));
}

std::string fold_shape_text(const framekit::Frame& f) {
  return core::pyformat(
      "(%d, %d)", {Value(static_cast<std::int64_t>(f.nrows())), Value(static_cast<std::int64_t>(f.ncols()))});
}

// Each split: its sides share no row, and each side holds enough rows to
// fit on or to score.
void check_fold_sides(const RundriverState& st, const RowFold& fold, std::size_t fold_id,
                      std::size_t train_rows, std::size_t valid_rows) {
  std::vector<std::int64_t> tr = fold.first, va = fold.second;
  std::sort(tr.begin(), tr.end());
  std::sort(va.begin(), va.end());
  std::vector<std::int64_t> shared;
  std::set_intersection(tr.begin(), tr.end(), va.begin(), va.end(), std::back_inserter(shared));
  if (!shared.empty()) raise<AssertionError>(std::string(kFoldsNotDisjoint));
  logging::loggerinfo(
      st.logger, core::pyformat(kFeatureEngineeringSplit, {Value(static_cast<std::int64_t>(fold_id + 1)),
                                                           Value(static_cast<std::int64_t>(train_rows)),
                                                           Value(static_cast<std::int64_t>(valid_rows))}));
  const auto min_rows =
      static_cast<std::size_t>(std::max<std::int64_t>(0, config::config().get_int("min_rows_per_split")));
  if (train_rows < min_rows) raise<InvalidDataError>(std::string(kTooFewTrainingSplitRows));
  if (valid_rows < min_rows) raise<InvalidDataError>(std::string(kTooFewValidationSplitRows));
}

}  // namespace

void phase_folds(const RundriverArgs& args, RundriverState& st) {
  status_message(st, "Preparing validation splits...");
  // A stacked ensemble without validation data or a time split is fitted on
  // its own folds, so it needs at least two of them.
  if (args.ensemble_level > 0 && args.num_ensemble_folds <= 1 && !st.valid_dt && !st.data.time_column)
    raise<IllegalArgumentError>(core::pyformat(kEnsembleNeedsFolds, Value(args.num_ensemble_folds)));
  framekit::Frame data = *st.train_dt;
  const auto ntrain = static_cast<std::int64_t>(data.nrows());
  std::vector<RowFold> folds;
  std::optional<std::vector<RowFold>> ensemble_folds;
  const bool lag_based = uses_lag_based_splits(args, st);
  st.data.tsgi.reset();
  if (lag_based) {
    folds = lag_based_folds(args, st, data);
  } else if (st.valid_dt) {
    // One predefined split: the training rows, then the appended validation rows.
    data = framekit::rbind({data, *st.valid_dt});
    logging::loggerdata(st.logger, "Concatenated training and validation data into: '" + fold_shape_text(data) + "'\n");
    RowFold f;
    for (std::int64_t i = 0; i < ntrain; ++i) f.first.push_back(i);
    for (std::int64_t i = ntrain; i < static_cast<std::int64_t>(data.nrows()); ++i) f.second.push_back(i);
    folds.push_back(std::move(f));
    // The final ensemble is validated on the same split.
    if (args.ensemble_level > 0) ensemble_folds = folds;
  } else if (uses_time_ordered_folds(args, st)) {
    folds = time_ordered_folds(args, st, data);
    st.folds.single_final_model = true;
  } else if (args.fold_column) {
    // A fold column fixes the folds, the caller's fold lists notwithstanding.
    SchemeFolds grouped = fold_column_folds(args, st, data, static_cast<int>(st.data.num_folds.value_or(3)),
                                            static_cast<int>(args.fold_reps.value_or(1)));
    folds = std::move(grouped.evolve);
    ensemble_folds = std::move(grouped.ensemble);
  } else if (args.folds_indx) {
    // The caller's own folds; the final model is one model on all rows.
    for (const auto& set : *args.folds_indx) folds.insert(folds.end(), set.begin(), set.end());
    st.folds.single_final_model = true;
  } else {
    const std::int64_t n_folds = st.data.num_folds.value_or(3);
    const int reps = static_cast<int>(args.fold_reps.value_or(1));
    try {
      for (const auto& set :
           utils::iid_fold_maker(static_cast<int>(n_folds), reps, args.only_first_fold_model,
                                 target_array(data, args.target), st.setup.seed, st.data.num_classes))
        for (const auto& f : set) folds.emplace_back(f.train, f.test);
      ensemble_folds = random_ensemble_folds(args, st, data);
    } catch (const ValueError& e) {
      // More folds than rows: the user can only give more rows or ask for fewer folds.
      if (e.message().find("Cannot have number of splits") == std::string::npos) throw;
      raise<InvalidDataError>(std::string(kNotEnoughForCrossValidation));
    }
  }
  st.folds.evolve_folds = folds;
  st.folds.num_validation_splits = static_cast<std::int64_t>(folds.size());
  models::check_no_xgboost_or_lightgbm_or_cuda_context();
  // Column groups of the experiment, from the detected kinds.
  DetectedColumns detected;
  const auto kind = [&st](const char* key) { return st.data.column_group(key); };
  detected.datetime_cols = kind("datetime");
  detected.date_cols = kind("date");
  detected.categorical_cols = kind("categorical");
  detected.ohe_categorical_cols = kind("ohe_categorical");
  detected.numeric_cols = kind("numeric");
  detected.text_cols = kind("text");
  if (st.data.time_column && *st.data.time_column != kInternalRowOrderTimeColumn)
    detected.time_column = st.data.time_column;
  // Only the lag-based recipe's time groups leave the features.
  detected.tgc = st.data.tgc;
  st.data.col_dict = make_column_groups(detected, st.logger, st.setup.tmp_dir).col_dict;
  report_time_column(st);
  // The fold files are the search's hand-off to its workers and are removed
  // at the end of the run: visible whole through their rename, never synced.
  const framekit::Column* weights = st.data.weight_column && data.has_column(*st.data.weight_column)
                                        ? &data.column(*st.data.weight_column)
                                        : nullptr;
  const double min_rows_fraction =
      static_cast<double>(st.data.min_rows) / static_cast<double>(std::max<std::size_t>(data.nrows(), 1));
  std::vector<std::set<std::int64_t>> train_class_sizes;
  for (std::size_t k = 0; k < folds.size(); ++k) {
    RowFold fold = folds[k];
    check_fold_positions(fold, k);
    if (args.max_rows_feature_evolution) {
      if (lag_based) {
        logging::loggerinfo(st.logger, std::string(kNoLagBasedDownsampling));
      } else {
        fold.first = downsample_fold_side(args, st, data, fold.first, *args.max_rows_feature_evolution);
        fold.second = downsample_fold_side(args, st, data, fold.second, *args.max_rows_feature_evolution);
      }
    }
    const framekit::Frame train_X = data.rows(fold.first), valid_X = data.rows(fold.second);
    check_fold_sides(st, fold, k, train_X.nrows(), valid_X.nrows());
    log_split_times(st, train_X, valid_X);
    if (weights && (too_few_nonzero_weights(*weights, fold.first, min_rows_fraction) ||
                    too_few_nonzero_weights(*weights, fold.second, min_rows_fraction)))
      raise<InvalidDataError>(std::string(kSplitWeights));
    check_split_classes(args, data, fold);
    if (args.classification) train_class_sizes.push_back(side_classes(args, data, fold.first));
    FoldFiles ff{files::in_dir(st.setup.tmp_dir, files::fold_file_name(files::TuneLevel::LARGE, k, true)),
                 files::in_dir(st.setup.tmp_dir, files::fold_file_name(files::TuneLevel::LARGE, k, false))};
    storage::write_scratch_dataframe(train_X, ff.train_path);
    storage::write_scratch_dataframe(valid_X, ff.valid_path);
    st.folds.max_fold_valid_rows =
        std::max(st.folds.max_fold_valid_rows, static_cast<std::int64_t>(fold.second.size()));
    st.folds.fold_files.push_back(std::move(ff));
    if (k != 0) {
      // A later split that needs no cut gives the tuning the experiment's
      // class count again, whatever the first split's copy kept.
      if (!tuning_copy_is_cut(train_X)) st.folds.num_classes_tuning = st.data.num_classes;
      continue;
    }
    // The tuning copy of the first split.
    const TuningCopy copy = make_tuning_copy(args, st, train_X, valid_X);
    logging::loggerinfo(st.logger, core::pyformat(kBackendTuningShape, {Value(fold_shape_text(copy.train)),
                                                                        Value(fold_shape_text(copy.valid))}));
    FoldFiles small{
        files::in_dir(st.setup.tmp_dir, files::fold_file_name(files::TuneLevel::SMALL, 0, true)),
        files::in_dir(st.setup.tmp_dir, files::fold_file_name(files::TuneLevel::SMALL, 0, false))};
    storage::write_scratch_dataframe(copy.train, small.train_path);
    storage::write_scratch_dataframe(copy.valid, small.valid_path);
    st.folds.small_fold_files = small;
    st.folds.num_classes_tuning = copy.num_classes;
  }
  check_fold_class_counts(train_class_sizes);
  st.folds.ensemble_folds = std::move(ensemble_folds);
  check_ensemble_splits(st, data);
  // A single final model on validation data is fitted on the search's one split.
  if (st.valid_dt && !st.folds.ensemble_folds) log_final_split(st, 1, folds.front());
  system::printusage(Value(core::pyformat(
      kFoldFilesWritten,
      Value(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
            st.data.write_start))));
}

}  // namespace vennelcore::experiment
