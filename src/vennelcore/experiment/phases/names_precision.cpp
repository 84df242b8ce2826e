// Column names, precision and the validation frame: every name the engine
// keeps is sanitised (with a map back to the user's names), numeric columns
// take the working floating-point width, the training column types are made
// consistent, and validation data that contradict another validation scheme,
// or hold too few rows with a target, are refused.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/union/sanitize.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/prep/column_consistency.h"
#include "vennelcore/experiment/prep/other_data_check.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/precision.h"

namespace vennelcore::experiment {

namespace {

bool is_int(const framekit::Frame& f, const std::string& name) {
  return f.has_column(name) && f.column(name).ltype() == framekit::LType::int_;
}

// The validation frame keeps the training columns it holds, in training
// order (others go without a word); training features it lacks leave the
// training frame with a warning. Then both take one type per column.
void align_validation_columns(const RundriverArgs& args, RundriverState& st,
                              const std::vector<std::optional<std::string>>& special) {
  framekit::Frame& train = *st.train_dt;
  framekit::Frame& valid = *st.valid_dt;
  // Before the types of the two are made one, which would turn a training
  // column of numbers into text for one stray value. The target and the
  // weights have checks of their own.
  std::vector<std::string> unchecked{args.target};
  if (st.data.weight_column) unchecked.push_back(*st.data.weight_column);
  const OtherData checked{valid, "validation", other_data_origin(args.valid_data)};
  check_other_numbers(train, checked, unchecked, st.data.bool_columns_as_read());
  if (!args.classification) check_other_regression_target(checked, args.target);
  std::vector<std::string> keep, missing;
  for (const auto& c : train.names()) {
    if (valid.has_column(c))
      keep.push_back(c);
    else if (c != args.target && std::find(special.begin(), special.end(), std::optional<std::string>(c)) ==
                                     special.end())
      missing.push_back(c);
  }
  valid = valid.select(keep);
  if (!missing.empty()) {
    std::sort(missing.begin(), missing.end());
    Value::List items;
    for (const auto& n : missing) items.emplace_back(n);
    const std::string w = core::pyformat(kValidMissingColumns, Value(core::py_repr(Value::list(std::move(items)))));
    logging::loggerwarning(st.logger, w);
    send_warning(*st.task, st.setup.experiment_id, w);
    train.delete_columns_if_present(missing);
  }
  auto fixed = check_and_fix_column_types(train, valid, "validation", special, st.logger);
  train = std::move(fixed.train);
  valid = std::move(*fixed.valid);
}

void check_validation(const RundriverArgs& args, RundriverState& st,
                      const std::vector<std::optional<std::string>>& special) {
  framekit::Frame& valid = *st.valid_dt;
  logging::loggerinfo(st.logger, std::string(kUsingValidation));
  // Validation data without the target are refused by name when the data are aligned.
  if (valid.has_column(args.target)) align_validation_columns(args, st, special);
  if (args.time_column) raise<InvalidDataError>(std::string(kValidWithTimeColumn));
  if (args.fold_column) raise<InvalidDataError>(std::string(kValidWithFoldColumn));
  if (args.folds_indx) raise<InvalidDataError>(std::string(kValidWithFoldIndices));
  if (!valid.has_column(args.target)) return;  // refused by name when the data are aligned
  set_stage(st, "rundriver:dropping any missing data from response in validation data");
  const framekit::Column& y = valid.column(args.target);
  const auto before = static_cast<std::int64_t>(valid.nrows());
  std::vector<std::int64_t> missing;
  for (std::size_t i = 0; i < y.nrows(); ++i)
    if (y.is_na(i)) missing.push_back(static_cast<std::int64_t>(i));
  if (!missing.empty()) {
    drop_source_rows(st.data.valid_source_rows, valid.nrows(), missing);
    valid.delete_rows(missing);
    const std::string w = core::pyformat(kValidDroppedMissingTarget,
                                         {Value(static_cast<std::int64_t>(missing.size())), Value(before)});
    logging::loggerwarning(st.logger, w);
    send_warning(*st.task, st.setup.experiment_id, w);
  }
  if (static_cast<std::int64_t>(valid.nrows()) < st.data.min_rows)
    raise<InvalidDataError>(core::pyformat(kValidTooFewRows, Value(st.data.min_rows)));
}

// The special columns (target, weight, fold, time) sanitised one name at a
// time must name the columns they named before: where a feature was called
// what a special name becomes ("y_v" beside a target "y.v"), the frame gives
// it that name first and the special column another, and the experiment
// would go on with the feature in the special column's place.
void check_special_names(const std::vector<std::string>& before, const std::vector<std::string>& after,
                         const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>&
                             specials) {
  for (const auto& [given, sanitized] : specials) {
    if (!given || !sanitized) continue;
    const auto own = std::find(before.begin(), before.end(), *given);
    if (own == before.end()) continue;
    const std::size_t i = static_cast<std::size_t>(own - before.begin());
    if (i >= after.size() || after[i] == *sanitized) continue;
    const auto other = std::find(after.begin(), after.end(), *sanitized);
    const std::string other_given =
        other == after.end() ? *sanitized : before[static_cast<std::size_t>(other - after.begin())];
    raise<InvalidDataError>(
        core::pyformat(kSanitizedNamesClash, {Value(*given), Value(other_given), Value(*sanitized)}));
  }
}

}  // namespace

void phase_names_precision(RundriverArgs& args, RundriverState& st) {
  framekit::Frame& train = *st.train_dt;
  framekit::Frame* valid = st.valid_dt ? &*st.valid_dt : nullptr;
  // The time column heads the time groups while names are sanitised; the
  // caller's time groups keep their spelling afterwards.
  std::optional<std::vector<std::string>> groups;
  if (args.time_column) {
    groups = std::vector<std::string>{*args.time_column};
    for (const auto& g : args.time_groups_columns.value_or(std::vector<std::string>{}))
      if (g != *args.time_column) groups->push_back(g);
  }
  const std::vector<std::string> before = train.names();
  const std::optional<std::string> given_target = args.target, given_weight = st.data.weight_column,
                                   given_fold = args.fold_column, given_time = args.time_column;
  const auto s = evolution::sanitize_column_names(st.logger, {.target = args.target,
                                                              .cols_to_drop = st.data.cols_to_drop,
                                                              .weight_column = st.data.weight_column,
                                                              .fold_column = args.fold_column,
                                                              .time_groups_columns = groups,
                                                              .train_df = &train,
                                                              .valid_df = valid});
  args.target = *s.target;
  st.data.cols_to_drop = s.cols_to_drop.value_or(std::vector<std::string>{});
  if (args.weight_column && st.data.weight_column) args.weight_column = s.weight_column;
  st.data.weight_column = s.weight_column;
  args.fold_column = s.fold_column;
  if (args.time_column) args.time_column = s.time_groups_columns->front();
  const std::vector<std::string>& after = train.names();
  check_special_names(before, after,
                      {{given_target, args.target},
                       {given_weight, st.data.weight_column},
                       {given_fold, args.fold_column},
                       {given_time, args.time_column}});
  st.data.sanitized_column_map.clear();
  for (std::size_t i = 0; i < after.size() && i < before.size(); ++i)
    if (after[i] != before[i]) st.data.sanitized_column_map.emplace_back(after[i], before[i]);
  st.data.pre_dropped_sanitized = evolution::sanitize_string_list(nullptr, st.data.pre_dropped_names);
  // Integer columns (in both frames when there are validation data), before the precision changes them.
  st.data.int_cols.clear();
  for (const auto& n : after)
    if (is_int(train, n) && (!valid || is_int(*valid, n))) st.data.int_cols.push_back(n);
  // Only a classification's real-valued target is cast with the features.
  set_stage(st, "rundriver:update precision");
  auto& ex = st.data.precision_exceptions;
  ex.clear();
  const bool real_class_target =
      args.classification && train.column(args.target).ltype() == framekit::LType::real;
  if (!real_class_target) ex.push_back(args.target);
  if (args.fold_column) ex.push_back(*args.fold_column);
  if (args.time_column) ex.push_back(*args.time_column);
  for (const auto& g : st.data.frame_names(args.time_groups_columns)) ex.push_back(g);
  train = storage::update_precision(train, ex);
  // Validation columns that will take the training's text keep their numbers until then.
  if (valid) {
    std::vector<std::string> unchecked{args.target};
    if (st.data.weight_column) unchecked.push_back(*st.data.weight_column);
    const OtherData checked{*valid, "validation", other_data_origin(args.valid_data)};
    check_other_float32_range(train, checked, unchecked);
    if (st.data.weight_column) check_weight_range(checked, *st.data.weight_column);
    *valid = storage::update_precision(*valid, precision_exceptions_for_other(train, ex));
  }
  set_stage(st, "rundriver:check_and_fix_column_types");
  const std::vector<std::optional<std::string>> special{st.data.weight_column, args.fold_column};
  train = std::move(check_and_fix_column_types(train, std::nullopt, "training", special, st.logger).train);
  if (valid) check_validation(args, st, special);
}

}  // namespace vennelcore::experiment
