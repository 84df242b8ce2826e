#pragma once
// The backend tuning's copy of the first search split: the split itself, or
// for a training side above the setting `max_rows_tuning` (when it is not
// negative) each side cut to that many rows, stratified by class; a
// classification's cut copy keeps only the classes both sides still hold,
// coded 0..k-1 among themselves. A cut that leaves one class of a
// classification falls back to the whole split.
#include <cstdint>

#include "framekit/frame/frame.h"
#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/state.h"

namespace vennelcore::experiment {

struct TuningCopy {
  framekit::Frame train, valid;
  // The classes the copy holds (the experiment's count when it is the split).
  std::int64_t num_classes = 1;
};

// Whether a split's training side is above `max_rows_tuning` (when the
// setting is not negative), so that its tuning copy is cut.
bool tuning_copy_is_cut(const framekit::Frame& train_X);

TuningCopy make_tuning_copy(const RundriverArgs& args, const RundriverState& st, const framekit::Frame& train_X,
                            const framekit::Frame& valid_X);

}  // namespace vennelcore::experiment
