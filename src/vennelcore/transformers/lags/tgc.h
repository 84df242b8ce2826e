#pragma once
// What the lag family shares about its time-group columns: putting the time
// column first (with the user warnings), the group columns of names and
// descriptions, their texts, and the constructor arguments of the family.
#include <cstdint>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"

namespace vennelcore::transformers {

// `tgc` with the time column first: prepended (warning "Time column should
// be element of passed TGC.") when absent, else, when not first, the other
// names distinct and sorted after it (warning "... first element ...").
std::vector<std::string> time_first_tgc(const std::string& time_column, std::vector<std::string> tgc);

// The distinct names of `tgc` other than the time column, ascending.
std::vector<std::string> lag_groups(const std::vector<std::string>& tgc, const std::string& time_column);
// The groups joined by ":" and, when there are any, followed by ".".
std::string group_prefix(const std::vector<std::string>& groups);
// The groups as a bracketed list of quoted names ("['dept', 'store']").
std::string group_list_text(const std::vector<std::string>& groups);
// "s" for sizes above 1.
inline const char* plural(std::int64_t k) { return k > 1 ? "s" : ""; }

// The name and description texts of a column shifted by a size (a lag or
// a lead): one form for the target, one for another feature.
struct ShiftTexts {
  std::string_view target_name, feature_name, target_desc, feature_desc;
};
// One name per size; `feature` is null when the target itself is shifted.
std::vector<std::string> shift_names(const ShiftTexts& texts, const std::vector<std::int64_t>& sizes,
                                     const std::vector<std::string>& groups, const std::string* feature);
// One description per size, in the order of `shift_names`.
std::vector<std::string> shift_descs(const ShiftTexts& texts, const std::vector<std::int64_t>& sizes,
                                     const std::vector<std::string>& groups, const std::string* feature);

// `nrows` rows without a column: what is left of an output once every one
// of its columns is dropped.
framekit::Frame rows_without_columns(std::size_t nrows);

// The output frame of `nrows` rows: the columns in `names` order, less those
// named in `dropped`; `column(i)` makes the i-th column, and only kept ones
// are made.
template <class MakeColumn>
framekit::Frame kept_outputs(const std::vector<std::string>& names, const std::vector<std::string>& dropped,
                             std::size_t nrows, MakeColumn column) {
  const std::set<std::string> drop(dropped.begin(), dropped.end());
  std::vector<framekit::Column> cols;
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (drop.count(names[i])) continue;
    cols.push_back(column(i));
    kept.push_back(names[i]);
  }
  if (cols.empty()) return rows_without_columns(nrows);
  return framekit::Frame(std::move(cols), std::move(kept));
}

// Sorted, each once; `repeated` receives the values that were repeated.
std::vector<std::int64_t> sorted_distinct(std::vector<std::int64_t> v, std::vector<std::int64_t>* repeated = nullptr);
// "[1, 2]".
std::string int_list_text(const std::vector<std::int64_t>& v);

// Bound constructor arguments of the family.
std::string time_column_arg(const core::Value& v);
std::vector<std::string> names_arg(const core::Value& v);
std::vector<std::int64_t> ints_arg(const core::Value& v);
// Text or None; anything else a TypeError naming the argument.
std::optional<std::string> optional_text_arg(const core::Value& v, std::string_view name);
std::optional<std::vector<std::string>> drop_list_arg(const core::Value& v);

}  // namespace vennelcore::transformers
