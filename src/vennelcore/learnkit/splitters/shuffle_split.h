#pragma once
// One seeded split of row positions into a first ("train") and a second
// ("test") part, placed as scikit-learn's train_test_split places them
// (ShuffleSplit, or StratifiedShuffleSplit when labels are given), so a seed
// picks the same rows the system always picked.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/learnkit/splitters/labels.h"

namespace vennelcore::learnkit {

// A number of rows, or a proportion in (0, 1) of the rows.
using TrainSize = std::variant<std::int64_t, double>;

struct SplitParts {
  std::vector<std::int64_t> train;
  std::vector<std::int64_t> test;
};

// (n_train, n_test) for a train size alone: the test part takes the rest.
// ValueError with the splitter's messages when the size is out of range.
std::pair<std::int64_t, std::int64_t> validate_train_size(std::int64_t n_samples,
                                                          const TrainSize& train_size);

// Splits the positions 0..n-1 (in the splitter's order, not sorted).
SplitParts shuffle_split(std::int64_t n_samples, const TrainSize& train_size,
                         std::optional<std::int64_t> random_state);

// The same, keeping each class's share in both parts as closely as whole
// rows allow. `labels` holds one label per position. Every class needs two
// rows or more, and each part at least one row per class.
SplitParts stratified_shuffle_split(const std::vector<LabelKey>& labels, const TrainSize& train_size,
                                    std::optional<std::int64_t> random_state);

}  // namespace vennelcore::learnkit
