#include "vennelcore/metrics/curve_table.h"

#include <algorithm>

#include "vennelcore/core/errors.h"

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

void CurveTable::add_col(std::string name, std::vector<double> values) {
  columns.push_back(std::move(name));
  data.push_back(std::move(values));
}

}  // namespace vennelcore::metrics
