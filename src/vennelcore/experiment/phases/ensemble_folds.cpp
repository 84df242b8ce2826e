/*
 * Builds the train and validation row lists for the search and the final ensemble, and refuses
 * splits that do not hold up. With a fold column, one call makes both sets of folds from the same
 * group codes, counting the groups before the split and comparing classes after it. The random
 * path makes the ensemble's folds alone. The last check reads the ensemble folds from the run
 * state, so they must be stored there before it is called; it also updates the largest validation
 * size kept in that state.
 */
#include "vennelcore/experiment/phases/ensemble_folds.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/utils/folds.h"

namespace vennelcore::experiment {

namespace {

// Joins the fold sets end to end and keeps their order: two sets of three folds give six splits,
// the second set starting at index 3.
std::vector<RowFold> flatten(const std::vector<utils::FoldSet>& sets) {
  std::vector<RowFold> out;
  for (const auto& set : sets)
    for (const auto& f : set) out.emplace_back(f.train, f.test);
  return out;
}

// The classes seen on one side of a split only, sorted; none when both
// sides see the same classes.
std::set<std::int64_t> one_sided_classes(const framekit::Column& y, const RowFold& fold) {
  std::set<std::int64_t> train, valid, out;
  for (const auto i : fold.first) train.insert(y.get(static_cast<std::size_t>(i)).as_int());
  for (const auto i : fold.second) valid.insert(y.get(static_cast<std::size_t>(i)).as_int());
  // Both inputs must be sorted, which std::set ensures. Train {0, 1, 2} against validation {0, 2}
  // leaves {1}.
  std::set_symmetric_difference(train.begin(), train.end(), valid.begin(), valid.end(),
                                std::inserter(out, out.begin()));
  return out;
}

// A class label as the user wrote it: a number of a numeric target prints as one.
Value label_value(const std::string& label, bool text_target) {
  if (text_target) return Value(label);
  std::size_t used = 0;
  try {
    const long long i = std::stoll(label, &used);
    // The whole text must be consumed to count as a number: "1.5" stops stoll after one character,
    // so stod reads it again as 1.5. Text that is no number, or an integer too large for stoll,
    // throws and stays text.
    if (used == label.size()) return Value(static_cast<std::int64_t>(i));
    const double d = std::stod(label, &used);
    if (used == label.size()) return Value(d);
  } catch (const std::exception&) {
  }
  return Value(label);
}

// The user's labels of the classes (the target holds their codes).
void check_fold_classes(const RundriverArgs& args, const RundriverState& st, const framekit::Frame& data,
                        const std::vector<RowFold>& folds, std::int64_t strata, std::string_view message) {
  const auto& y = data.column(args.target);
  const auto& labels = st.data.label_classes;
  const bool text_target = !st.orig_target || st.orig_target->ltype() == framekit::LType::str;
  for (const auto& fold : folds) {
    const auto diff = one_sided_classes(y, fold);
    if (diff.empty()) continue;
    Value::List items;
    // A code without an entry in the labels is shown as the bare number: with labels {"no",
    // "yes"}, code 1 prints as yes and code 2 as 2.
    for (const auto c : diff)
      items.push_back(c >= 0 && static_cast<std::size_t>(c) < labels.size()
                          ? label_value(labels[static_cast<std::size_t>(c)], text_target)
                          : Value(c));
    // The first split that differs ends the check, so the message lists the classes of that split
    // only.
    raise<InvalidDataError>(core::pyformat(message, {Value(*args.fold_column), Value(strata),
                                                     Value(core::py_str(Value::list(std::move(items))))}));
  }
}

}  // namespace

SchemeFolds fold_column_folds(const RundriverArgs& args, const RundriverState& st,
                              const framekit::Frame& data, int n_folds, int reps) {
  // The caller must have made sure that a fold column is set, as it is dereferenced
  // unconditionally.
  const std::string& column = *args.fold_column;
  logging::loggerdata(
      st.logger, core::pyformat(kStratifyingByFoldColumn, {Value(std::int64_t{n_folds}), Value(column)}));
  // The group codes set aside when the fold column left the training frame.
  VZ_ASSERT(st.fold_col && st.fold_col->nrows() == data.nrows(),
            "fold column codes do not match the training rows");
  const framekit::Frame groups{{column, *st.fold_col}};
  const auto strata = static_cast<std::int64_t>(groups.column(std::int64_t{0}).nunique());
  const bool ensemble = args.ensemble_level > 0;
  // A group is never divided, so each fold needs a group of its own. Three search folds and five
  // ensemble folds need five distinct values; without an ensemble three are enough.
  const std::int64_t needed =
      ensemble ? std::max<std::int64_t>(args.num_ensemble_folds, n_folds) : std::int64_t{n_folds};
  if (strata < needed)
    raise<InvalidDataError>(core::pyformat(
        kFoldColumnTooFewStrata, {Value(column), Value(strata), Value(needed), Value(args.accuracy)}));
  SchemeFolds out;
  try {
    out.evolve = flatten(utils::group_fold_maker(n_folds, reps, args.only_first_fold_model, groups));
    // The ensemble passes false where the search passes `only_first_fold_model`, so that setting
    // does not reach these folds.
    if (ensemble)
      out.ensemble =
          flatten(utils::group_fold_maker(static_cast<int>(args.num_ensemble_folds), 1, false, groups));
  } catch (const InvalidDataError&) {
    // Keeps its own message; only other value errors are reworded below.
    throw;
  } catch (const ValueError& e) {
    raise<InvalidDataError>(core::pyformat(kNotEnoughForGroupedCrossValidation, Value(std::string(e.message()))));
  }
  if (args.classification) {
    check_fold_classes(args, st, data, out.evolve, strata, kFoldColumnSplitClasses);
    if (out.ensemble) check_fold_classes(args, st, data, *out.ensemble, strata, kFoldColumnEnsembleClasses);
  }
  return out;
}

std::optional<std::vector<RowFold>> random_ensemble_folds(const RundriverArgs& args, const RundriverState& st,
                                                          const framekit::Frame& data) {
  // No value, rather than an empty list, is what makes `check_ensemble_splits` return at once.
  if (args.ensemble_level <= 0) return std::nullopt;
  const framekit::NdArray y =
      framekit::NdArray::from_frame(data.select_one(args.target), framekit::DType::float64);
  return flatten(utils::iid_fold_maker(static_cast<int>(args.num_ensemble_folds), 1, false, y, st.setup.seed,
                                       st.data.num_classes));
}

bool too_few_nonzero_weights(const framekit::Column& weights, const std::vector<std::int64_t>& rows,
                             double min_rows_fraction) {
  std::int64_t nonzero = 0;
  for (const auto i : rows) {
    const auto w = weights.get(static_cast<std::size_t>(i));
    if (w.is_na() || w.as_double() != 0) ++nonzero;
  }
  // This also covers an empty side, where 0 equals 0.
  if (nonzero == static_cast<std::int64_t>(rows.size())) return false;
  // The limit itself is too few: at a fraction of 0.25, a side of 200 rows is refused with 50
  // non-zero weights and accepted with 51.
  return static_cast<double>(nonzero) <= min_rows_fraction * static_cast<double>(rows.size());
}

void log_final_split(const RundriverState& st, std::int64_t number, const RowFold& fold) {
  logging::loggerinfo(st.logger, core::pyformat(kFinalEnsembleSplit,
                                                {Value(number), Value(static_cast<std::int64_t>(fold.first.size())),
                                                 Value(static_cast<std::int64_t>(fold.second.size()))}));
}

void check_ensemble_splits(RundriverState& st, const framekit::Frame& data) {
  if (!st.folds.ensemble_folds) return;
  // The divisor is at least 1, so an empty frame causes no division by zero.
  const double min_rows_fraction =
      static_cast<double>(st.data.min_rows) / static_cast<double>(std::max<std::size_t>(data.nrows(), 1));
  // Stays null when the data lacks the weight column; the splits are then logged and measured
  // without a weight check.
  const framekit::Column* weights = st.data.weight_column && data.has_column(*st.data.weight_column)
                                        ? &data.column(*st.data.weight_column)
                                        : nullptr;
  std::int64_t split = 0;
  for (const RowFold& fold : *st.folds.ensemble_folds) {
    const auto& [train, valid] = fold;
    if (weights && (too_few_nonzero_weights(*weights, train, min_rows_fraction) ||
                    too_few_nonzero_weights(*weights, valid, min_rows_fraction)))
      raise<InvalidDataError>(std::string(kEnsembleSplitWeights));
    log_final_split(st, ++split, fold);
    // Only ever raised: a stored 300 with sides of 250 and 400 rows ends at 400.
    st.folds.max_fold_valid_rows =
        std::max(st.folds.max_fold_valid_rows, static_cast<std::int64_t>(valid.size()));
  }
}

}  // namespace vennelcore::experiment
