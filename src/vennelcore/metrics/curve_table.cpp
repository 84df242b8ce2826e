/*
 * Columns are held as parallel lists: the position of a name in `columns` selects its vector in
 * `data` and its flag in `integral`. Lookups scan the names from the front, so with a repeated
 * name the first one wins.
 */
#include "vennelcore/metrics/curve_table.h"

#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/metrics/messages.h"

namespace vennelcore::metrics {

const std::vector<double>& CurveTable::col(std::string_view name) const {
  const auto it = std::find(columns.begin(), columns.end(), name);
  if (it == columns.end()) throw KeyError(std::string(name));
  return data[static_cast<size_t>(it - columns.begin())];
}

std::vector<double>& CurveTable::col(std::string_view name) {
  return const_cast<std::vector<double>&>(static_cast<const CurveTable&>(*this).col(name));
}

bool CurveTable::has_col(std::string_view name) const {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

bool CurveTable::is_integral(std::string_view name) const {
  const auto it = std::find(columns.begin(), columns.end(), name);
  if (it == columns.end()) throw KeyError(std::string(name));
  const size_t c = static_cast<size_t>(it - columns.begin());
  return c < integral.size() && integral[c];
}

void CurveTable::add_col(std::string name, std::vector<double> values, bool whole) {
  // The flags stay empty until the first whole column arrives, then are padded with false for the
  // columns before it: two float columns and a whole one give [false, false, true]. The padding
  // must precede the push to `columns`, or the new column would be counted too.
  if (whole || !integral.empty()) integral.resize(columns.size(), false);
  columns.push_back(std::move(name));
  data.push_back(std::move(values));
  if (whole || !integral.empty()) integral.push_back(whole);
}

void CurveTable::check_columns() const {
  for (size_t c = 0; c < columns.size(); ++c) {
    // A name without a vector counts as zero values, so it passes only when the table has no rows.
    const size_t have = c < data.size() ? data[c].size() : 0;
    if (have != rows())
      throw ValueError(core::pyformat(kColumnLength, columns[c], static_cast<std::int64_t>(have),
                                      static_cast<std::int64_t>(rows())));
  }
}

}  // namespace vennelcore::metrics
