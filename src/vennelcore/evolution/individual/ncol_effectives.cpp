/*
 * Measures a map from column types to column names: it counts the listings, splits the map into
 * the "numeric" entries and the rest, and takes the distinct names of each half.
 */
#include "vennelcore/evolution/individual/ncol_effectives.h"

#include <unordered_set>

namespace vennelcore::evolution {
namespace {

std::vector<std::string> distinct(const genes::ColumnMap& m) {
  std::vector<std::string> out;
  // insert reports whether the name is new, so the set filters out repeats while the vector keeps
  // the order.
  std::unordered_set<std::string> seen;
  for (const auto& [type, names] : m)
    for (const std::string& n : names)
      if (seen.insert(n).second) out.push_back(n);
  return out;
}

}  // namespace

NcolEffectives get_ncol_effectives(const genes::ColumnMap& col_dict) {
  NcolEffectives r;
  // A name listed under two non-numeric types adds two here but one to ncol_nonnum_effective.
  for (const auto& [type, names] : col_dict) r.ncol_effective += static_cast<std::int64_t>(names.size());
  for (const auto& entry : col_dict) {
    if (entry.first == "numeric")
      r.columns_copy_numeric.push_back(entry);
    else
      r.columns_copy_non_numeric.push_back(entry);
  }
  r.non_numeric_column_names = distinct(r.columns_copy_non_numeric);
  r.numeric_column_names = distinct(r.columns_copy_numeric);
  r.ncol_nonnum_effective = static_cast<std::int64_t>(r.non_numeric_column_names.size());
  r.ncol_num_effective = static_cast<std::int64_t>(r.numeric_column_names.size());
  return r;
}

}  // namespace vennelcore::evolution
