#pragma once
// The folds of the final ensemble, made with the search's folds so that one
// validation scheme serves both: grouped by the user's fold column when
// there is one (rows sharing a value never fall on both sides of a split),
// else random, stratified where the classes need it. With validation data
// the final ensemble is validated on the search's one split.
#include <optional>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/hooks.h"
#include "vennelcore/experiment/driver/state.h"

namespace vennelcore::experiment {

struct SchemeFolds {
  // The search's splits, repetition after repetition.
  std::vector<RowFold> evolve;
  // The final ensemble's splits (one repetition); none without an ensemble.
  std::optional<std::vector<RowFold>> ensemble;
};

// Grouped folds by the fold column's group codes (`st.fold_col`, aligned
// with the rows of `data`): `n_folds` splits in each of `reps`
// repetitions for the search and the ensemble's own folds. Refuses a fold
// column with fewer values than either needs, folds it cannot split, and
// (for a classification) splits whose two sides see different classes.
SchemeFolds fold_column_folds(const RundriverArgs& args, const RundriverState& st,
                              const framekit::Frame& data, int n_folds, int reps);

// The ensemble's random folds over the training rows; none at ensemble level 0.
std::optional<std::vector<RowFold>> random_ensemble_folds(const RundriverArgs& args, const RundriverState& st,
                                                          const framekit::Frame& data);

// "Final ensemble training / validation split #number: train / valid".
void log_final_split(const RundriverState& st, std::int64_t number, const RowFold& fold);

// One line per split of the final ensemble, with its weight check; the
// largest validation side raises `max_fold_valid_rows`.
void check_ensemble_splits(RundriverState& st, const framekit::Frame& data);

// Whether a side of a split keeps too few non-zero weights: no more than
// `min_rows_fraction` of its rows (a missing weight counts as non-zero). A
// side without a zero weight has none too many, though data of exactly the
// least row count make that fraction 1.
bool too_few_nonzero_weights(const framekit::Column& weights, const std::vector<std::int64_t>& rows,
                             double min_rows_fraction);

}  // namespace vennelcore::experiment
