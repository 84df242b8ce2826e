#pragma once
// A few rows of a frame as a text table for the log: a header of column
// names, then one line per row led by its label, columns right-aligned.

#include <cstdint>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"

namespace vennelcore::interpretation {

std::string frame_text(const framekit::Frame& df, const std::vector<std::int64_t>& labels);

}  // namespace vennelcore::interpretation
