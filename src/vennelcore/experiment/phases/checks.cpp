// Data checks of the training frame: constant columns, the target (missing,
// constant, classes), the weight column, the class count and label codes,
// and the scorer that suits the problem.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/prep/class_rows.h"
#include "vennelcore/experiment/prep/column_describe.h"
#include "vennelcore/experiment/prep/constant_columns.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/metrics/registry.h"

namespace vennelcore::experiment {

namespace {

// Going through a value list and py_repr makes the names read as a Python list literal, quoted and
// comma-separated, such as ['a', 'b'].
std::string checks_names_literal(const std::vector<std::string>& names) {
  Value::List items;
  for (const auto& n : names) items.emplace_back(n);
  return core::py_repr(Value::list(std::move(items)));
}

// This text is the identity of a class: phase_target_checks counts classes by it and encode_labels
// assigns codes by it, so both must keep using this one function or the class count and the codes
// would disagree. Callers deal with missing values first; there is no case for them here.
std::string checks_scalar_text(const framekit::Scalar& s) {
  switch (s.kind()) {
    case framekit::Scalar::Kind::str:
      return s.as_string();
    case framekit::Scalar::Kind::bool_:
      return s.as_int() ? "True" : "False";
    case framekit::Scalar::Kind::int_:
      return std::to_string(s.as_int());
    default:
      return core::py_str(Value(s.as_double()));
  }
}

// The target is always in the list, the weight and fold columns only when set. The time column is
// left out, so it can be dropped as constant, which drop_constant_columns then looks for.
std::vector<std::string> special_columns(const RundriverArgs& args, const RundriverState& st) {
  std::vector<std::string> s{args.target};
  if (st.data.weight_column) s.push_back(*st.data.weight_column);
  if (args.fold_column) s.push_back(*args.fold_column);
  return s;
}

void drop_constant_columns(const RundriverArgs& args, RundriverState& st) {
  framekit::Frame& train = *st.train_dt;
  logging::loggerinfo(st.logger, std::string(kCheckingConstantColumns));
  set_stage(st, "rundriver:" + std::string(kCheckingConstantColumns));
  st.data.train_rows1 = static_cast<std::int64_t>(train.nrows());
  // Only a time column that was there and went with the constant columns is
  // refused: one the data never held is reported by the time-series checks.
  const bool had_time_column = args.time_column && train.has_column(*args.time_column);
  const auto special = special_columns(args, st);
  // The special columns are passed along because a constant target or a constant weight is judged
  // by its own later check, with its own message.
  const std::vector<std::string> dropped = constant_column_names(train, special);
  if (dropped.empty()) {
    logging::loggerinfo(st.logger, "No columns with constant values found.");
  } else {
    const std::string w = core::pyformat(
        kDroppedConstantColumns,
        {Value(static_cast<std::int64_t>(dropped.size())), Value(checks_names_literal(dropped))});
    logging::loggerdata(st.logger, "Warning: " + w);
    send_warning(*st.task, st.setup.experiment_id, w);
    // The frame is changed in place, and both checks at the end of this function read it after the
    // deletion.
    train.delete_columns_if_present(dropped);
    // The validation data lose the same columns.
    if (st.valid_dt) st.valid_dt->delete_columns_if_present(dropped);
  }
  if (had_time_column && !train.has_column(*args.time_column))
    raise<InvalidDataError>(core::pyformat(kTimeColumnConstant, Value(*args.time_column)));
  // With a single column left, such as the target alone, there is no feature to learn from.
  if (train.ncols() <= 1) raise<InvalidDataError>(std::string(kNoDataLeft));
}

// The weights of the training rows followed by those of the validation
// rows, which are trained on too (1 where the validation data have none):
// an infinite or missing validation weight, missing by now, is refused as
// a training one is.
framekit::Column weights_of_every_row(const RundriverState& st, const std::string& w) {
  // A reference into the training frame; the return by value below gives the caller its own column
  // object.
  const framekit::Column& train = st.train_dt->column(w);
  if (!st.valid_dt) return train;
  framekit::Frame valid;
  if (st.valid_dt->has_column(w))
    valid.set_column(w, st.valid_dt->column(w));
  else
    valid.set_column(w, framekit::Column::from_vector(std::vector<double>(st.valid_dt->nrows(), 1.0)));
  // Both parts are one-column frames under the same name, so that rbind can stack them. Training
  // weights 2, 3 and two validation rows without weights give 2, 3, 1, 1.
  framekit::Frame both;
  both.set_column(w, train);
  return framekit::rbind({both, valid}, true).column(w);
}

// The experiment's weight column: the caller's, or the internal one that
// restores the class proportions after imbalance-aware down-sampling.
void check_weight(const RundriverArgs& args, RundriverState& st) {
  // Without a weight column, min_child_weight keeps whatever value it had.
  if (!st.data.weight_column) return;
  status_message(st, "Checking observation weights...");
  const std::string w = *st.data.weight_column;
  if (w == args.target) raise<InvalidDataError>(std::string(kWeightIsTarget));
  if (args.fold_column && w == *args.fold_column) raise<InvalidDataError>(std::string(kWeightIsFold));
  // A column used as the weight has to stay in the data even if it was also listed for dropping.
  std::erase(st.data.cols_to_drop, w);
  if (!st.train_dt->has_column(w)) raise<InvalidDataError>(std::string(kWeightNotFound));
  // The order of the tests matters: text is refused before any value is read as a number, and
  // missing values before the loop, because a NaN makes every comparison below false and would
  // pass the range checks.
  const framekit::Column col = weights_of_every_row(st, w);
  if (col.ltype() == framekit::LType::str) raise<InvalidDataError>(std::string(kWeightNotNumeric));
  if (col.count_na() > 0) raise<InvalidDataError>(std::string(kWeightMissing));
  // The lowest weight starts at infinity, so with no rows it stays there and the zero sum is what
  // gets refused.
  double sum = 0, lo = INFINITY;
  for (const auto& s : col.to_scalars()) {
    const double v = s.as_double();
    if (std::isinf(v)) raise<InvalidDataError>(std::string(kWeightInfinite));
    sum += v;
    lo = std::min(lo, v);
  }
  // Tested before the sum, since weights such as -1 and 1 cancel out and would otherwise be
  // reported as a sum that is too small.
  if (lo < 0) raise<InvalidDataError>(std::string(kWeightNegative));
  // Passing this check also proves that at least one weight is above zero, which the minimum taken
  // over the non-zero weights below relies on.
  if (sum < 1e-16) raise<InvalidDataError>(std::string(kWeightSumSmall));
  if (sum > 1e16) raise<InvalidDataError>(std::string(kWeightSumLarge));
  // The smallest weight a leaf may hold: the smallest one that counts.
  std::vector<double> nonzero;
  for (const auto& s : col.to_scalars())
    if (s.as_double() != 0) nonzero.push_back(s.as_double());
  // Weights 0, 0.5 and 2 give 0.5. Dereferencing is valid only because the sum check has ruled out
  // an empty list.
  st.data.min_child_weight = *std::min_element(nonzero.begin(), nonzero.end());
  logging::loggerdata(
      st.logger, core::pyformat("Stats for weight column %r:\n%s", {Value(w), Value(describe_column(col))}));
  logging::loggerdata(
      st.logger, core::pyformat("Stats for weight column %r (non-zeros values only):\n%s",
                                {Value(w), Value(describe_column(framekit::Column::from_vector(nonzero)))}));
}

// Each value's index among the distinct values in ascending order.
template <class T, class Get>
std::vector<std::int64_t> ascending_codes(const std::vector<framekit::Scalar>& values, Get get) {
  // Sorting, removing duplicates and then searching each value gives dense codes from 0: the
  // values 30, 10, 30 leave 10, 30 as distinct and become 1, 0, 1.
  std::vector<T> distinct;
  distinct.reserve(values.size());
  for (const auto& v : values) distinct.push_back(get(v));
  // Sorting and the binary search below need a consistent order, which a NaN would break;
  // check_fold_column refuses missing values before coming here.
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<std::int64_t> codes;
  codes.reserve(values.size());
  for (const auto& v : values)
    codes.push_back(std::lower_bound(distinct.begin(), distinct.end(), get(v)) - distinct.begin());
  return codes;
}

// Group codes of a fold column: texts by their characters, integers (and
// booleans and times) exactly, reals by value.
framekit::Column fold_group_codes(const framekit::Column& col) {
  const auto values = col.to_scalars();
  switch (col.ltype()) {
    case framekit::LType::str:
      return framekit::Column::from_vector(
          ascending_codes<std::string>(values, [](const framekit::Scalar& v) { return v.as_string(); }));
    case framekit::LType::real:
      return framekit::Column::from_vector(
          ascending_codes<double>(values, [](const framekit::Scalar& v) { return v.as_double(); }));
    // Reading these as 64-bit integers keeps large neighbours apart: 9007199254740992 and
    // 9007199254740993 would become the same double and merge two groups.
    default:
      return framekit::Column::from_vector(
          ascending_codes<std::int64_t>(values, [](const framekit::Scalar& v) { return v.as_int(); }));
  }
}

// A fold column groups rows that must stay on one side of every split: it
// must be there, complete, of a kind whose values name groups, and never the
// target. Its group codes are set aside and it leaves the training frame, so
// it is never a feature.
void check_fold_column(const RundriverArgs& args, RundriverState& st) {
  if (!args.fold_column) return;
  const std::string& f = *args.fold_column;
  status_message(st, std::string(kCheckingFoldColumn));
  if (args.time_column) raise<AssertionError>(std::string(kFoldWithTimeColumn));
  if (f == args.target) raise<InvalidDataError>(core::pyformat(kFoldIsTarget, Value(f)));
  // A fold column that was also listed for dropping is still needed, so it is taken off that list.
  std::erase(st.data.cols_to_drop, f);
  framekit::Frame& train = *st.train_dt;
  if (!train.has_column(f)) raise<InvalidDataError>(core::pyformat(kFoldNotFound, Value(f)));
  // This reference points into the training frame, so the column may be deleted only after its
  // last use, at the end of the function.
  const framekit::Column& col = train.column(f);
  if (col.count_na() > 0) raise<InvalidDataError>(core::pyformat(kFoldMissing, Value(f)));
  if (static_cast<std::int64_t>(train.nrows()) < st.data.min_rows)
    raise<InvalidDataError>(core::pyformat(kNotEnoughForFoldColumn, Value(f)));
  // Keeps the original values, which phase_target_checks describes in the log after the column has
  // left the frame.
  st.orig_fold_col_pd = col;
  const auto t = col.ltype();
  // Values that cannot be ordered name no groups.
  if (t == framekit::LType::obj) raise<InvalidDataError>(std::string(kFoldNotCategorical));
  // A value that cannot be read as the type chosen for its column may throw; the user then gets
  // the same message as for a column of unordered kind.
  try {
    st.fold_col = fold_group_codes(col);
  } catch (const std::exception&) {
    raise<InvalidDataError>(std::string(kFoldNotCategorical));
  }
  train.delete_columns_if_present(std::vector<std::string>{f});
}

// Label codes: each value's index among the distinct values in ascending
// order (numbers by value, texts by their characters).
framekit::Column encode_labels(const framekit::Column& y, std::vector<std::string>& classes) {
  // The target must have no missing values here. Numbers 10, 2, 10 give the classes 2, 10 and the
  // codes 1, 0, 1, and a code is also the position of its class in the classes output.
  const auto values = y.to_scalars();
  const bool numeric = y.ltype() != framekit::LType::str;
  std::vector<std::pair<double, std::string>> distinct;
  std::set<std::string> seen;
  for (const auto& v : values) {
    const std::string t = checks_scalar_text(v);
    // Values are told apart by their text, and the number is kept only for sorting; for a text
    // column it is a fixed 0 that the comparison never reads.
    if (seen.insert(t).second) distinct.emplace_back(numeric ? v.as_double() : 0.0, t);
  }
  // Comparing numbers by value puts 2 before 10, where comparing their texts would put 10 first.
  std::sort(distinct.begin(), distinct.end(),
            [&](const auto& a, const auto& b) { return numeric ? a.first < b.first : a.second < b.second; });
  std::map<std::string, std::int64_t> code;
  classes.clear();
  for (const auto& d : distinct) {
    code[d.second] = static_cast<std::int64_t>(classes.size());
    classes.push_back(d.second);
  }
  std::vector<std::int64_t> codes;
  codes.reserve(values.size());
  for (const auto& v : values) codes.push_back(code.at(checks_scalar_text(v)));
  return framekit::Column::from_vector(codes);
}

}  // namespace

void phase_constant_columns(const RundriverArgs& args, RundriverState& st) {
  drop_constant_columns(args, st);
}

// Runs in a fixed order: rows of small classes go first, then the fold column, then the target and
// weights are checked on what remains, the target is encoded, and the scorer is chosen last
// because it depends on the class count and the class fraction.
void phase_target_checks(const RundriverArgs& args, RundriverState& st) {
  framekit::Frame& train = *st.train_dt;
  // Classes too small for the folds leave the training data before anything
  // is counted.
  if (args.classification) {
    ClassRowsOptions o;
    o.task = st.task;
    o.experiment_id = st.setup.experiment_id;
    sanitize_response_class_distribution(st.logger, train, args.target, st.data.num_folds, o);
    // Removing small classes can shrink the frame, so the row minimum is tested again on what is
    // left.
    if (static_cast<std::int64_t>(train.nrows()) < st.data.min_rows)
      raise<InvalidDataError>(std::string(kNotEnoughForClassification));
  }
  // Has to come before the shape is recorded, so that the recorded column count leaves out the
  // fold column.
  check_fold_column(args, st);
  st.data.train_dt_shape =
      Shape{static_cast<std::int64_t>(train.nrows()), static_cast<std::int64_t>(train.ncols())};
  // A copy (shared buffers) of the target as it stands now.
  const framekit::Column y = train.column(args.target);
  // Target statistics and checks.
  std::map<std::string, std::int64_t> counts;
  for (const auto& v : y.to_scalars())
    if (!v.is_na()) ++counts[checks_scalar_text(v)];
  std::vector<std::string> unique_y;
  for (const auto& [k, n] : counts) unique_y.push_back(k);
  std::sort(unique_y.begin(), unique_y.end(), natural_less);
  logging::loggerdata(st.logger, core::pyformat("Stats for target column %r:\n%s",
                                                {Value(args.target), Value(describe_column(y))}));
  if (args.fold_column && st.orig_fold_col_pd)
    logging::loggerdata(
        st.logger, core::pyformat("Stats for fold column %r:\n%s",
                                  {Value(*args.fold_column), Value(describe_column(*st.orig_fold_col_pd))}));
  // Stays at infinity for a text target or one with no values, so the comparisons with it further
  // down are false.
  double min_y = INFINITY;
  if (y.ltype() != framekit::LType::str)
    for (const auto& v : y.to_scalars())
      if (!v.is_na()) min_y = std::min(min_y, v.as_double());
  if (min_y == -9223372036854775808.0) raise<InvalidDataError>(std::string(kReservedTargetValue));
  // Comes before the constant check, so a target with one value plus gaps, or with gaps only, is
  // reported as missing rather than constant.
  if (y.count_na() > 0) raise<InvalidDataError>(std::string(kTargetMissing));
  if (unique_y.size() == 1) raise<InvalidDataError>(std::string(kTargetConstant));
  check_weight(args, st);
  if (args.classification) {
    // No class at all (no rows left).
    if (unique_y.empty()) raise<InvalidDataError>(std::string(kNotEnoughForClassification));
    // These labels are in natural_less order, while the codes follow the order of encode_labels,
    // and the two can differ. To turn a code back into its class, use label_classes.
    st.data.labels = unique_y;
    st.data.num_classes = static_cast<std::int64_t>(unique_y.size());
    st.data.num_classes_known = true;
    logging::loggerdata(st.logger, core::pyformat("Cardinality of target column %r: %d",
                                                  {Value(args.target), Value(st.data.num_classes)}));
  } else {
    // One class stands for regression from here on. A classification target cannot reach this
    // count, since a single distinct value was refused above.
    st.data.num_classes = 1;
    st.data.num_classes_known = true;
    if (y.ltype() == framekit::LType::str) raise<IllegalArgumentError>(std::string(kRegressionTextTarget));
    for (const auto& v : train.column(args.target).to_scalars())
      if (std::isinf(v.as_double())) raise<InvalidDataError>(std::string(kResponseInfinite));
  }
  if (static_cast<std::int64_t>(train.nrows()) < st.data.min_rows)
    raise<InvalidDataError>(std::string(kNotEnoughForValidation));
  st.data.monotonicity_constraints = args.monotonicity_constraints;
  // Constraints stay on for regression and two classes; with three or more they are switched off
  // with a warning instead of stopping the run.
  if (st.data.num_classes > 2 && st.data.monotonicity_constraints) {
    logging::loggerwarning(st.logger, std::string(kMonotonicityMultinomial));
    st.data.monotonicity_constraints = false;
  }
  if (args.fold_column && st.fold_col)
    logging::loggerdata(
        st.logger,
        core::pyformat("Cardinality of fold column %r: %d",
                       {Value(*args.fold_column), Value(static_cast<std::int64_t>(st.fold_col->nunique()))}));
  // Target encoding.
  status_message(st, "Checking target column...");
  if (args.classification) {
    const std::int64_t max_classes = config::config().get_int("max_num_classes");
    // The limit is inclusive: exactly max_classes classes are accepted.
    if (st.data.num_classes > max_classes)
      raise<InvalidDataError>(core::pyformat(
          kTooManyClasses,
          {Value(args.target), Value(max_classes), Value(st.data.num_classes), Value(st.data.num_classes)}));
    std::vector<std::string> classes;
    // Must read the column before it is overwritten with codes below.
    framekit::Column codes = encode_labels(train.column(args.target), classes);
    logging::loggerdata(st.logger, "Original class labels: " + checks_names_literal(*st.data.labels));
    // With two classes the codes are 0 and 1, so counting non-zero codes counts the second class.
    // For 25 such rows in 100 the fraction is 0.25 and the ratio 1 / 0.25 - 1 = 3, logged as
    // 1:3.000. Both classes occur, so the fraction is never zero.
    if (st.data.num_classes == 2) {
      std::int64_t nonzero = 0;
      for (auto c : codes.span<std::int64_t>()) nonzero += c != 0;
      st.data.target_fraction = static_cast<double>(nonzero) / static_cast<double>(codes.nrows());
      st.data.imbalance_ratio = 1 / *st.data.target_fraction - 1;
      logging::loggerinfo(
          st.logger, core::pyformat("Target class fraction: %.3f%%", Value(100 * *st.data.target_fraction)));
      logging::loggerinfo(st.logger,
                          core::pyformat("Imbalance ratio: 1:%.3f", Value(*st.data.imbalance_ratio)));
    }
    // The original values are saved before the next line replaces the target with its codes; from
    // then on the training frame holds only codes.
    st.orig_target = train.column(args.target);
    train.set_column(args.target, std::move(codes));
    st.data.label_classes = classes;
    st.data.orig_label_classes = std::move(classes);
  }
  // Scorer.
  logging::loggerinfo(st.logger, "Checking scorer...");
  set_stage(st, "rundriver:Checking scorer...");
  // A default is looked up only when no scorer is set yet. The lookup may yield none, and the
  // suitability checks are then skipped.
  if (st.data.score_f_name.empty()) {
    const auto name =
        metrics::get_default_scorer(static_cast<double>(st.data.num_classes), st.data.target_fraction);
    if (name) st.data.score_f_name = *name;
  }
  if (!st.data.score_f_name.empty()) {
    const auto& e = metrics::scorer_entry(st.data.score_f_name);
    // The scorer's own direction is taken only when the caller named no scorer; otherwise the
    // direction already in the state is kept.
    if (!args.score_f_name || args.score_f_name->empty()) st.data.maximize = e.maximize;
    const bool suits = st.data.num_classes == 1   ? e.for_regression
                       : st.data.num_classes == 2 ? e.for_binomial
                                                  : e.for_multiclass;
    if (!suits)
      raise<IllegalArgumentError>(
          core::pyformat(kScorerNotForProblem, {Value(st.data.score_f_name), Value(st.data.num_classes)}));
    // This scorer takes the logarithm of one plus the value, so a negative target is refused;
    // min_y comes from the target before any encoding, and a minimum of exactly 0 passes.
    if (st.data.score_f_name == "RMSLE" && min_y < 0)
      raise<IllegalArgumentError>(
          core::pyformat(kScorerNegativeTarget, {Value(st.data.score_f_name), Value(min_y)}));
  }
  logging::loggerinfo(
      st.logger, core::pyformat("Scorer: %s (%s is better)",
                                {Value(st.data.score_f_name), Value(st.data.maximize ? "more" : "less")}));
}

}  // namespace vennelcore::experiment
