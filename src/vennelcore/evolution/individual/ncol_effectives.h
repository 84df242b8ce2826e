#pragma once
// The measure of a column-type map that construction, the driver and the
// pre-selection of input columns share: all listings, the distinct
// non-numeric and numeric names, and the two halves of the map.
#include <cstdint>
#include <string>
#include <vector>

#include "vennelcore/genes/factories.h"

namespace vennelcore::evolution {

struct NcolEffectives {
  std::int64_t ncol_effective = 0;         // every listing counts
  std::int64_t ncol_nonnum_effective = 0;  // distinct names under the non-numeric types
  std::int64_t ncol_num_effective = 0;     // distinct names under "numeric"
  genes::ColumnMap columns_copy_non_numeric;
  std::vector<std::string> non_numeric_column_names;  // first-seen order
  genes::ColumnMap columns_copy_numeric;
  std::vector<std::string> numeric_column_names;
};

NcolEffectives get_ncol_effectives(const genes::ColumnMap& col_dict);

}  // namespace vennelcore::evolution
