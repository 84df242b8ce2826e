/*
 * Checks fold requests, turns them into splitter options and leaves the placing of rows to the
 * learnkit splitters. The frame and array overloads of get_folds only supply the row count to the
 * first one. iid_fold_maker chooses the split type once from the labels and then asks for one set
 * per repetition, each under its own seed, while group_fold_maker calls the group splitter
 * directly without a seed.
 */
#include "vennelcore/utils/folds.h"

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/splitters/labels.h"

namespace vennelcore::utils {

namespace {

// The comparison with this share is strict: 1 row in 100 is not rare, 1 in 101 is.
constexpr double kRareClassShare = 0.01;

}  // namespace

FoldSet get_folds(std::int64_t nrows, const std::optional<framekit::NdArray>& y, int n_folds,
                  std::optional<std::int64_t> random_state, std::string_view cv_type, bool first_fold_only,
                  bool shuffle) {
  VZ_ASSERT(n_folds >= 2, "n_folds must be >= 2");
  // The length is checked for "KFold" as well, although that split then ignores the labels.
  if (y) {
    const auto ylen = static_cast<std::int64_t>(y->rows());
    VZ_ASSERT(ylen == nrows, fmt::format("wrong length of y. must be {}, but is {}", nrows, ylen));
  }
  learnkit::KFoldOptions options;
  options.n_splits = n_folds;
  options.shuffle = shuffle;
  options.random_state = random_state;
  // n_splits keeps its value, so the single fold has its usual proportions: with n_folds 5, about
  // a fifth of the rows validate.
  if (first_fold_only) options.max_folds = 1;
  if (cv_type == "StratifiedKFold") {
    if (!y) throw TypeError("StratifiedKFold needs the labels y to stratify on");
    return learnkit::stratified_kfold_split(*y, options);
  }
  VZ_ASSERT(cv_type == "KFold",
            fmt::format("cv_type must be one of [StratifiedKFold, KFold], but is {}.", cv_type));
  return learnkit::kfold_split(nrows, options);
}

FoldSet get_folds(const framekit::Frame& rows, const std::optional<framekit::NdArray>& y, int n_folds,
                  std::optional<std::int64_t> random_state, std::string_view cv_type, bool first_fold_only,
                  bool shuffle) {
  return get_folds(static_cast<std::int64_t>(rows.nrows()), y, n_folds, random_state, cv_type,
                   first_fold_only, shuffle);
}

FoldSet get_folds(const framekit::NdArray& rows, const std::optional<framekit::NdArray>& y, int n_folds,
                  std::optional<std::int64_t> random_state, std::string_view cv_type, bool first_fold_only,
                  bool shuffle) {
  return get_folds(static_cast<std::int64_t>(rows.rows()), y, n_folds, random_state, cv_type, first_fold_only,
                   shuffle);
}

std::string_view iid_fold_type(const framekit::NdArray& y, std::int64_t num_classes) {
  bool imbalanced = false;
  // Labels are counted only for exactly two classes; for other class counts the number alone
  // decides.
  if (num_classes == 2) {
    const learnkit::UniqueLabels u = learnkit::unique_labels(y);
    const auto n = static_cast<double>(y.rows());
    for (const std::int64_t count : u.counts) {
      if (static_cast<double>(count) / n < kRareClassShare) imbalanced = true;
    }
  }
  // The && binds before the ?:, so both conditions must hold for "KFold". Class sizes 995 and 5
  // give 0.005 for the smaller, below 0.01, and so "StratifiedKFold".
  return num_classes <= 2 && !imbalanced ? "KFold" : "StratifiedKFold";
}

std::vector<FoldSet> iid_fold_maker(int n_folds, int fold_reps, bool first_fold_only,
                                    const framekit::NdArray& y, std::int64_t seed, std::int64_t num_classes) {
  const std::string_view cv_type = iid_fold_type(y, num_classes);
  std::vector<FoldSet> sets;
  for (int i = 0; i < fold_reps; ++i) {
    // `shuffle` stays at its default of true, which a seed requires. Seed 0 with three repetitions
    // uses 1, 2 and 3; seed 1 would use 2, 3 and 4, so neighbouring seeds share sets.
    sets.push_back(
        get_folds(static_cast<std::int64_t>(y.rows()), y, n_folds, seed + i + 1, cv_type, first_fold_only));
  }
  return sets;
}

std::vector<FoldSet> group_fold_maker(int n_folds, int fold_reps, bool first_fold_only,
                                      const framekit::NdArray& y) {
  learnkit::KFoldOptions options;
  options.n_splits = n_folds;
  if (first_fold_only) options.max_folds = 1;
  std::vector<FoldSet> sets;
  // The options do not change between passes, so further repetitions add no new split.
  for (int i = 0; i < fold_reps; ++i) sets.push_back(learnkit::group_kfold_split(y, options));
  return sets;
}

std::vector<FoldSet> group_fold_maker(int n_folds, int fold_reps, bool first_fold_only,
                                      const framekit::Frame& y) {
  if (y.ncols() != 1) {
    throw ValueError(fmt::format("the fold column must be one column, got {}", y.ncols()));
  }
  // Column 0 is read only after the count check, so a frame without columns ends in the
  // ValueError.
  return group_fold_maker(n_folds, fold_reps, first_fold_only,
                          framekit::column_to_ndarray(y.column(std::int64_t{0})));
}

}  // namespace vennelcore::utils
