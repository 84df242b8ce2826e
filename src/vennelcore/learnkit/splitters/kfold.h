#pragma once
// K-fold splitters with the placement of scikit-learn's KFold,
// StratifiedKFold and GroupKFold: for one seed they put the same rows into
// the same folds, so folds made here match folds made by the system before.
// Shuffling draws from NumPy's RandomState seeded with `random_state`, or
// from the process-wide NumPy generator when no seed is given.
//
// A fold is (training positions, validation positions), both ascending.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "framekit/matrix/ndarray.h"

namespace vennelcore::learnkit {

struct Fold {
  std::vector<std::int64_t> train;
  std::vector<std::int64_t> test;
  bool operator==(const Fold&) const = default;
};

struct KFoldOptions {
  int n_splits = 5;
  bool shuffle = false;
  // A seed with shuffle off is refused (ValueError "Setting a random_state
  // has no effect since shuffle is False. ..."), as the reference does.
  std::optional<std::int64_t> random_state;
  // Stop after this many folds (first_fold_only asks for 1).
  std::size_t max_folds = std::numeric_limits<std::size_t>::max();
};

// Plain folds over n_samples rows: the first n % k folds hold one row more.
std::vector<Fold> kfold_split(std::int64_t n_samples, const KFoldOptions& options);

// Folds that keep the class proportions of `y` (binary or multiclass labels).
// ValueError "Input y contains NaN." (or "... infinity ...") first.
std::vector<Fold> stratified_kfold_split(const framekit::NdArray& y, const KFoldOptions& options);

// Folds in which every group of `groups` lies in exactly one validation part;
// the largest groups are placed first, each into the lightest fold. Takes no
// seed (shuffle and random_state are ignored). NaN or infinite groups:
// ValueError "Input groups contains NaN." (or "... infinity ...").
std::vector<Fold> group_kfold_split(const framekit::NdArray& groups, const KFoldOptions& options);

}  // namespace vennelcore::learnkit
