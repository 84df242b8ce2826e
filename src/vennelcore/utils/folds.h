#pragma once
// The cross-validation folds of the experiment, the stacked ensemble and the
// out-of-fold transformers. A fold is (training positions, validation
// positions); a fold set is the list of folds of one repetition. The
// placement is that of the learnkit splitters, so a seed gives the same
// folds on every run and in every process.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/learnkit/splitters/kfold.h"

namespace vennelcore::utils {

using Fold = learnkit::Fold;
using FoldSet = std::vector<Fold>;

// One set of `n_folds` folds over `nrows` rows: "KFold" (plain; `y` is not
// looked at) or "StratifiedKFold" (stratified on `y`, which is then
// required). Rows are shuffled under `random_state` when `shuffle` is on
// (the process's NumPy generator when no seed is given). With
// `first_fold_only` the set holds its first fold alone.
// AssertionError "n_folds must be >= 2", "wrong length of y. must be %d, but
// is %d", "cv_type must be one of [StratifiedKFold, KFold], but is %s.", in
// that order; the splitters' ValueErrors ("Cannot have number of splits ...",
// and a seed with `shuffle` off) pass unchanged.
FoldSet get_folds(std::int64_t nrows, const std::optional<framekit::NdArray>& y, int n_folds,
                  std::optional<std::int64_t> random_state, std::string_view cv_type = "KFold",
                  bool first_fold_only = false, bool shuffle = true);
// The row count taken from a frame or an array.
FoldSet get_folds(const framekit::Frame& rows, const std::optional<framekit::NdArray>& y, int n_folds,
                  std::optional<std::int64_t> random_state, std::string_view cv_type = "KFold",
                  bool first_fold_only = false, bool shuffle = true);
FoldSet get_folds(const framekit::NdArray& rows, const std::optional<framekit::NdArray>& y, int n_folds,
                  std::optional<std::int64_t> random_state, std::string_view cv_type = "KFold",
                  bool first_fold_only = false, bool shuffle = true);

// "KFold" for regression and for two classes that both hold at least 1% of
// the rows; "StratifiedKFold" for a two-class target with a class under 1%
// and for three or more classes.
std::string_view iid_fold_type(const framekit::NdArray& y, std::int64_t num_classes);

// `fold_reps` fold sets for independent rows; repetition i is seeded with
// seed + i + 1.
std::vector<FoldSet> iid_fold_maker(int n_folds, int fold_reps, bool first_fold_only,
                                    const framekit::NdArray& y, std::int64_t seed, std::int64_t num_classes);

// `fold_reps` equal fold sets in which all rows of one group label fall on
// the same side of every split. `y` holds the group label of each row (a
// frame must have exactly one column).
std::vector<FoldSet> group_fold_maker(int n_folds, int fold_reps, bool first_fold_only,
                                      const framekit::NdArray& y);
std::vector<FoldSet> group_fold_maker(int n_folds, int fold_reps, bool first_fold_only,
                                      const framekit::Frame& y);

}  // namespace vennelcore::utils
