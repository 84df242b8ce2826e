#pragma once
// Readying a test frame for scoring with a fitted model: names sanitised as
// in training, column types as the model recorded them, and every
// missing-value marker turned into a missing value.
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/evolution/union/enforce_types.h"

namespace vennelcore::evolution {

// A new frame of the kept columns (`col_names` in their order, names the
// frame lacks left out; none: all columns) with each marker replaced by a
// missing value: a marker that reads as a number also matches equal numbers
// of numeric columns, and every marker matches equal texts. Markers are
// taken one by one, so a marker holding a comma is one marker. None
// markers: the setting `missing_values`. The frame passed in is not changed.
framekit::Frame update_missing(const framekit::Frame& frame,
                               const std::optional<std::vector<std::string>>& missing = std::nullopt,
                               const std::optional<std::vector<std::string>>& col_names = std::nullopt);

// The setting `missing_values` as a list of texts.
std::vector<std::string> configured_missing_values();

// Sanitises the names (in place), enforces `dtypes` and replaces the
// markers; AssertionError "prep_test_inplace changes frame shape" should the
// shape change. Continue with the frame returned.
framekit::Frame prep_test_inplace(framekit::Frame& frame, const std::optional<DTypes>& dtypes,
                                  const std::vector<std::string>& missing_values);

}  // namespace vennelcore::evolution
