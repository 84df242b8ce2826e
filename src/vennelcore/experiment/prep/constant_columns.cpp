/*
 * Finds columns whose cells all equal the first one, stopping at the first difference. Strings are
 * compared through their views and other types through a typed loop over the raw values; a missing
 * cell equals only another missing cell.
 */
#include "vennelcore/experiment/prep/constant_columns.h"

#include <algorithm>

#include "framekit/base/dispatch.h"

namespace vennelcore::experiment {

bool is_non_const(const framekit::Column& col) {
  const std::size_t n = col.nrows();
  // With fewer than two rows nothing can differ, so the column counts as constant.
  if (n < 2) return false;
  const bool first_na = col.is_na(0);
  if (framekit::is_string(col.stype())) {
    const std::string_view first = col.str(0);
    for (std::size_t i = 1; i < n; ++i) {
      const bool na = col.is_na(i);
      if (na != first_na || (!na && col.str(i) != first)) return true;
    }
    return false;
  }
  return framekit::dispatch_fixed(col.stype(), [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T* d = col.values<T>();
    for (std::size_t i = 1; i < n; ++i) {
      const bool na = framekit::is_na(d[i]);
      // Values are compared only when both cells are present: a missing first cell beside a
      // present one already differs in the first test.
      if (na != first_na || (!na && d[i] != d[0])) return true;
    }
    return false;
  });
}

std::vector<std::string> constant_column_names(const framekit::Frame& frame, const std::vector<std::string>& keep) {
  std::vector<std::string> out;
  for (const auto& n : frame.names())
    if (!is_non_const(frame.column(n)) && std::find(keep.begin(), keep.end(), n) == keep.end()) out.push_back(n);
  // Sorted by name, so the result does not depend on the frame's column order.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vennelcore::experiment
