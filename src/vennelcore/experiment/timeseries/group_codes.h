#pragma once
// Dense codes of the value combinations of some columns: rows with equal
// values share a code, and codes rise with the combination compared column
// by column in ascending order (numbers by value, texts as texts). A row
// with a missing value in any of the columns gets -1.
#include <cstdint>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"

namespace vennelcore::experiment {

struct GroupCodes {
  std::vector<std::int64_t> code;  // one per row
  std::int64_t groups = 0;
};

GroupCodes group_codes(const framekit::Frame& X, const std::vector<std::string>& columns);

}  // namespace vennelcore::experiment
