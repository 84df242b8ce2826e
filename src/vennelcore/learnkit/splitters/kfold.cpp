/*
 * Each splitter works out one fold number per row, and a shared last step turns those numbers into
 * training and validation positions. Plain folds cut the row order into blocks, stratified folds
 * hand out each class separately, and grouped folds place whole groups by weight. Options and
 * input are checked before any shuffle, so a refused call shuffles nothing. Stratified and grouped
 * splits rest on the sorted distinct labels from unique_labels and use its per-row inverse to get
 * back from label to row.
 */
#include "vennelcore/learnkit/splitters/kfold.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/learnkit/messages.h"
#include "vennelcore/learnkit/splitters/labels.h"
#include "vennelcore/learnkit/splitters/split_rng.h"
#include "vennelcore/learnkit/stats/np_argsort.h"

namespace vennelcore::learnkit {

namespace {

// What the splitters refuse when they are made: too few splits, and a seed
// that would not be used.
void check_options(const KFoldOptions& options, bool takes_seed = true) {
  if (options.n_splits < 2) {
    throw ValueError(fmt::format(fmt::runtime(messages::kSplitsBelowTwo), options.n_splits));
  }
  // The test asks whether a seed is present, not what it is, so a seed of 0 is refused as well.
  if (takes_seed && !options.shuffle && options.random_state) {
    throw ValueError(std::string(messages::kSeedWithoutShuffle));
  }
}

void check_splits(std::int64_t n_samples, int n_splits) {
  // As many splits as rows is allowed and leaves one validation row per fold. The callers have
  // already made sure of at least two splits, so an empty input always stops here.
  if (n_splits > n_samples) {
    throw ValueError(fmt::format(fmt::runtime(messages::kSplitsOverSamples), n_splits, n_samples));
  }
}

// Folds from a fold number per row: validation rows of fold i are those
// numbered i, training rows all others, both in row order.
std::vector<Fold> folds_from_assignment(const std::vector<std::int64_t>& fold_of_row, int n_splits,
                                        std::size_t max_folds) {
  std::vector<Fold> folds;
  // max_folds only cuts this loop short. The fold numbers were worked out for all n_splits, so the
  // first fold is the same whether one fold or all are asked for.
  for (int f = 0; f < n_splits && folds.size() < max_folds; ++f) {
    Fold fold;
    for (std::size_t r = 0; r < fold_of_row.size(); ++r) {
      (fold_of_row[r] == f ? fold.test : fold.train).push_back(static_cast<std::int64_t>(r));
    }
    folds.push_back(std::move(fold));
  }
  return folds;
}

// Labels that are all finite (checked before) must be whole numbers.
void check_classification_target(const framekit::NdArray& y) {
  if (!framekit::dtype_is_float(y.dtype())) return;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double v = y.get(i);
    // 2.0 passes and 2.5 is refused. An infinite value equals its own trunc and would pass, which
    // is why the finiteness check has to run earlier.
    if (v != std::trunc(v))
      throw ValueError(fmt::format(fmt::runtime(messages::kTargetType), "'continuous'"));
  }
}

// A y of several columns names a multi-output target, which no stratified
// split takes: indicator columns (0 and 1 only), whole numbers or reals.
void check_single_output_target(const framekit::NdArray& y) {
  // A single column goes on to the normal path. A text matrix also returns here and is refused
  // later by label_keys, with its message about the shape.
  if (y.ndim() != 2 || y.cols() <= 1 || y.dtype() == framekit::DType::str) return;
  bool indicator = true, whole = true;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double v = y.get(i);
    indicator = indicator && (v == 0.0 || v == 1.0);
    whole = whole && v == std::trunc(v);
  }
  // Indicator is asked first because 0 and 1 are whole numbers too. Values 0, 1, 1 give the
  // indicator kind, 0, 1, 2 the whole-number kind, and one 0.5 makes it continuous.
  const char* kind = indicator ? "'multilabel-indicator'"
                     : whole   ? "'multiclass-multioutput'"
                               : "'continuous-multioutput'";
  throw ValueError(fmt::format(fmt::runtime(messages::kTargetType), kind));
}

}  // namespace

std::vector<Fold> kfold_split(std::int64_t n_samples, const KFoldOptions& options) {
  check_options(options);
  check_splits(n_samples, options.n_splits);
  std::vector<std::int64_t> indices(static_cast<std::size_t>(n_samples));
  std::iota(indices.begin(), indices.end(), std::int64_t{0});
  if (options.shuffle) {
    SplitRng rng(options.random_state);
    rng.get().shuffle(indices);
  }
  const std::int64_t k = options.n_splits;
  std::vector<std::int64_t> fold_of_row(indices.size());
  std::int64_t start = 0;
  for (std::int64_t f = 0; f < k; ++f) {
    // Ten rows in three folds give sizes 4, 3 and 3, starting at positions 0, 4 and 7.
    const std::int64_t size = n_samples / k + (f < n_samples % k ? 1 : 0);
    // A shuffle changes only which fold a row gets. The rows are later collected in row order, so
    // the positions in each fold stay ascending.
    for (std::int64_t p = start; p < start + size; ++p) fold_of_row[static_cast<std::size_t>(indices[p])] = f;
    start += size;
  }
  return folds_from_assignment(fold_of_row, options.n_splits, options.max_folds);
}

std::vector<Fold> stratified_kfold_split(const framekit::NdArray& y, const KFoldOptions& options) {
  check_options(options);
  // The order of these checks decides which error is seen. The several-column check must come
  // before label_keys, which would otherwise refuse the same array with a more general message.
  check_all_finite(y, "y");
  check_single_output_target(y);
  const std::vector<LabelKey> keys = label_keys(y);
  const auto n_samples = static_cast<std::int64_t>(keys.size());
  check_splits(n_samples, options.n_splits);
  check_classification_target(y);
  SplitRng rng(options.random_state);
  const UniqueLabels u = unique_labels(keys);
  const std::size_t n_classes = u.size();

  // Classes are numbered in order of first appearance, so that the blocks
  // below follow the data order as closely as stratification allows.
  std::vector<std::size_t> by_first(n_classes);
  std::iota(by_first.begin(), by_first.end(), std::size_t{0});
  std::sort(by_first.begin(), by_first.end(),
            [&](std::size_t a, std::size_t b) { return u.first_index[a] < u.first_index[b]; });
  // For labels b, a, b, c the sorted classes are a, b, c with first rows 1, 0, 3. Then by_first is
  // 1, 0, 2, class_perm is 1, 0, 2, and the rows are encoded as 0, 1, 0, 2.
  std::vector<std::int64_t> class_perm(n_classes);
  for (std::size_t rank = 0; rank < n_classes; ++rank)
    class_perm[by_first[rank]] = static_cast<std::int64_t>(rank);
  std::vector<std::int64_t> y_encoded(keys.size());
  std::vector<std::int64_t> y_counts(n_classes, 0);
  for (std::size_t r = 0; r < keys.size(); ++r) {
    y_encoded[r] = class_perm[static_cast<std::size_t>(u.inverse[r])];
    ++y_counts[static_cast<std::size_t>(y_encoded[r])];
  }
  // This refuses only when every class is too small. With 5 splits, counts of 3 and 8 pass, and
  // some folds then get no validation row of the small class.
  if (std::all_of(y_counts.begin(), y_counts.end(), [&](std::int64_t c) { return options.n_splits > c; })) {
    throw ValueError(fmt::format(fmt::runtime(messages::kSplitsOverMembers), options.n_splits));
  }

  // Round robin over the sorted labels gives each fold's share of each class.
  std::vector<std::int64_t> y_order = y_encoded;
  std::sort(y_order.begin(), y_order.end());
  const auto k = static_cast<std::size_t>(options.n_splits);
  std::vector<std::vector<std::int64_t>> allocation(k, std::vector<std::int64_t>(n_classes, 0));
  // With encoded labels 0, 0, 0, 0, 1, 1 and three folds, class 0 is shared out as 2, 1, 1 and
  // class 1 as 0, 1, 1. Because the count runs on across classes, fold sizes differ by one row at
  // most.
  for (std::size_t p = 0; p < y_order.size(); ++p) ++allocation[p % k][static_cast<std::size_t>(y_order[p])];

  std::vector<std::int64_t> test_folds(keys.size(), 0);
  for (std::size_t c = 0; c < n_classes; ++c) {
    std::vector<std::int64_t> folds_for_class;
    for (std::size_t f = 0; f < k; ++f) {
      folds_for_class.insert(folds_for_class.end(), static_cast<std::size_t>(allocation[f][c]),
                             static_cast<std::int64_t>(f));
    }
    // The list holds one fold number per row of the class, such as 0, 0, 1, 2, so next cannot run
    // past its end. Each class takes its own shuffle from the same generator, so the order of the
    // classes affects the result.
    if (options.shuffle) rng.get().shuffle(folds_for_class);
    std::size_t next = 0;
    for (std::size_t r = 0; r < keys.size(); ++r) {
      if (y_encoded[r] == static_cast<std::int64_t>(c)) test_folds[r] = folds_for_class[next++];
    }
  }
  return folds_from_assignment(test_folds, options.n_splits, options.max_folds);
}

std::vector<Fold> group_kfold_split(const framekit::NdArray& groups, const KFoldOptions& options) {
  check_options(options, /*takes_seed=*/false);
  const std::vector<LabelKey> keys = label_keys(groups);
  const auto n_samples = static_cast<std::int64_t>(keys.size());
  // The row count is checked before finiteness here, so groups with a NaN and too few rows are
  // reported for the row count.
  check_splits(n_samples, options.n_splits);
  check_all_finite(groups, "groups");
  const UniqueLabels u = unique_labels(keys);
  const std::size_t n_groups = u.size();
  // Each group has at least one row, so an empty fold is always the lightest. Having no fewer
  // groups than folds therefore gives every fold a group.
  if (static_cast<std::size_t>(options.n_splits) > n_groups) {
    throw ValueError(fmt::format(fmt::runtime(messages::kSplitsOverGroups), options.n_splits, n_groups));
  }
  // Heaviest groups first (NumPy's argsort, reversed), each into the fold
  // that holds the fewest rows so far (the first such fold on a tie).
  std::vector<std::int64_t> order = np_argsort_quicksort(u.counts);
  // Groups of equal size keep the reversed order of the argsort, and another sort could place them
  // in other folds.
  std::reverse(order.begin(), order.end());
  std::vector<double> rows_per_fold(static_cast<std::size_t>(options.n_splits), 0.0);
  std::vector<std::int64_t> group_to_fold(n_groups, 0);
  for (const std::int64_t g : order) {
    const auto lightest = static_cast<std::size_t>(
        std::min_element(rows_per_fold.begin(), rows_per_fold.end()) - rows_per_fold.begin());
    // Group sizes 5, 4, 3, 3 in two folds: 5 goes to fold 0, 4 to fold 1, 3 to fold 1 (now 7), and
    // the last 3 to fold 0 (now 8).
    rows_per_fold[lightest] += static_cast<double>(u.counts[static_cast<std::size_t>(g)]);
    group_to_fold[static_cast<std::size_t>(g)] = static_cast<std::int64_t>(lightest);
  }
  std::vector<std::int64_t> fold_of_row(keys.size());
  for (std::size_t r = 0; r < keys.size(); ++r)
    fold_of_row[r] = group_to_fold[static_cast<std::size_t>(u.inverse[r])];
  return folds_from_assignment(fold_of_row, options.n_splits, options.max_folds);
}

}  // namespace vennelcore::learnkit
