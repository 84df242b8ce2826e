#include "vennelcore/transformers/lags/tgc.h"

#include <algorithm>
#include <set>
#include <span>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/transformers/lags/messages.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {

namespace msg = lag_messages;

std::vector<std::string> time_first_tgc(const std::string& time_column, std::vector<std::string> tgc) {
  if (std::find(tgc.begin(), tgc.end(), time_column) == tgc.end()) {
    logging::user_warning(std::string(msg::kTimeNotInTgc));
    tgc.insert(tgc.begin(), time_column);
    return tgc;
  }
  if (tgc.front() != time_column) {
    logging::user_warning(std::string(msg::kTimeNotFirst));
    std::set<std::string> rest(tgc.begin(), tgc.end());
    rest.erase(time_column);
    std::vector<std::string> out{time_column};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  }
  return tgc;
}

framekit::Frame rows_without_columns(std::size_t nrows) {
  const framekit::Frame rows({framekit::Column::from_vector(std::vector<double>(nrows))});
  return rows.select(std::span<const std::int64_t>{});
}

std::vector<std::string> lag_groups(const std::vector<std::string>& tgc, const std::string& time_column) {
  std::set<std::string> g(tgc.begin(), tgc.end());
  g.erase(time_column);
  return {g.begin(), g.end()};
}

std::string group_prefix(const std::vector<std::string>& groups) {
  std::string s;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i) s += utils::orig_feat_prefix;
    s += groups[i];
  }
  if (!s.empty()) s += utils::extra_prefix;
  return s;
}

std::string group_list_text(const std::vector<std::string>& groups) {
  core::Value::List items;
  for (const auto& g : groups) items.push_back(core::Value(g));
  return core::py_repr(core::Value::list(std::move(items)));
}

std::vector<std::string> shift_names(const ShiftTexts& texts, const std::vector<std::int64_t>& sizes,
                                     const std::vector<std::string>& groups, const std::string* feature) {
  const std::string prefix = group_prefix(groups);
  std::vector<std::string> out;
  for (const std::int64_t k : sizes)
    out.push_back(feature ? fmt::format(fmt::runtime(texts.feature_name), utils::orig_feat_prefix, prefix, "",
                                        *feature, utils::extra_prefix, k)
                          : fmt::format(fmt::runtime(texts.target_name), utils::orig_feat_prefix, prefix, "", k));
  return out;
}

std::vector<std::string> shift_descs(const ShiftTexts& texts, const std::vector<std::int64_t>& sizes,
                                     const std::vector<std::string>& groups, const std::string* feature) {
  const std::string gl = group_list_text(groups);
  std::vector<std::string> out;
  for (const std::int64_t k : sizes)
    out.push_back(feature ? fmt::format(fmt::runtime(texts.feature_desc), *feature, gl, k, plural(k))
                          : fmt::format(fmt::runtime(texts.target_desc), gl, k, plural(k)));
  return out;
}

std::vector<std::int64_t> sorted_distinct(std::vector<std::int64_t> v, std::vector<std::int64_t>* repeated) {
  std::sort(v.begin(), v.end());
  std::vector<std::int64_t> out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!out.empty() && out.back() == v[i]) {
      if (repeated && (repeated->empty() || repeated->back() != v[i])) repeated->push_back(v[i]);
      continue;
    }
    out.push_back(v[i]);
  }
  return out;
}

std::string int_list_text(const std::vector<std::int64_t>& v) { return fmt::format("[{}]", fmt::join(v, ", ")); }

std::string time_column_arg(const core::Value& v) {
  if (v.is_string()) return v.as_string();
  return v.at(0).as_string();
}

std::vector<std::string> names_arg(const core::Value& v) {
  std::vector<std::string> out;
  if (v.is_null()) return out;
  for (const core::Value& x : v.as_sequence()) out.push_back(x.as_string());
  return out;
}

std::vector<std::int64_t> ints_arg(const core::Value& v) {
  std::vector<std::int64_t> out;
  for (const core::Value& x : v.as_sequence()) out.push_back(x.as_int());
  return out;
}

std::optional<std::string> optional_text_arg(const core::Value& v, std::string_view name) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) throw TypeError(fmt::format(fmt::runtime(msg::kArgType), name, v.type_name()));
  return v.as_string();
}

std::optional<std::vector<std::string>> drop_list_arg(const core::Value& v) {
  if (v.is_null()) return std::vector<std::string>{};
  return names_arg(v);
}

}  // namespace vennelcore::transformers
