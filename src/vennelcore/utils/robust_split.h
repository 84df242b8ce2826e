#pragma once
// Row choices by label: a seeded split that stratifies on classes without
// failing on single-row classes, the per-set down-sampling of training and
// validation rows, and the sampling fraction that keeps the rarest label.
// Results are ascending row positions; callers slice their own frames.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/learnkit/splitters/shuffle_split.h"

namespace vennelcore::utils {

using TrainSize = learnkit::TrainSize;
using Positions = std::vector<std::int64_t>;

// The label every single-row class carries inside the stratified split.
inline constexpr std::int64_t rare_classes = 9223372036854775807LL;

// (first part, second part), both ascending. With num_classes > 1 the split
// is stratified on the class labels and rows of classes that have a single
// row land in neither part (train_rows then counts the remaining rows);
// otherwise (none, or 1 or less) it is a plain split covering every row.
// `train_rows` is a count of rows or a proportion in (0, 1). The splitter's
// ValueErrors pass unchanged.
std::pair<Positions, Positions> robust_train_test_split(const framekit::NdArray& y,
                                                        const TrainSize& train_rows,
                                                        std::optional<std::int64_t> num_classes,
                                                        std::int64_t seed = 0);

// Each set cut to `nrows` separately (a set of at most nrows + num_classes
// rows comes through whole); for classification, only the labels that both
// cut sets still hold are kept (a NaN label never is). (positions into
// y_train, into y_valid).
std::pair<Positions, Positions> downsample_train_valid(const framekit::NdArray& y_train,
                                                       const framekit::NdArray& y_valid, std::int64_t nrows,
                                                       std::int64_t num_classes, std::int64_t seed = 0);

// 1 / (rows of the rarest label). ValueError for an empty array.
double max_stratified_downsampling_fraction(const framekit::NdArray& y);

}  // namespace vennelcore::utils
