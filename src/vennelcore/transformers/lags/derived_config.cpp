#include "vennelcore/transformers/lags/derived_config.h"

#include <algorithm>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/utilities.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {

std::vector<std::int64_t> lag_sizes_above_gap(const std::vector<std::int64_t>& given, std::int64_t pred_gap) {
  std::vector<std::int64_t> out;
  for (std::int64_t s : given)
    if (s > pred_gap && s > 0) out.push_back(s);
  return out;
}

std::vector<std::int64_t> distinct_lag_sizes(std::vector<std::int64_t> sizes) {
  std::sort(sizes.begin(), sizes.end());
  std::vector<std::int64_t> repeated;
  for (std::size_t i = 1; i < sizes.size(); ++i)
    if (sizes[i] == sizes[i - 1] && (repeated.empty() || repeated.back() != sizes[i])) repeated.push_back(sizes[i]);
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  if (!repeated.empty()) {
    core::Value::List items(repeated.begin(), repeated.end());
    logging::user_warning(
        fmt::format(fmt::runtime(kRepeatedLagSizes), core::py_repr(core::Value::list(std::move(items)))));
  }
  return sizes;
}

void refuse_lagged_tgc(const std::string& lag_feature, const std::vector<std::string>& tgc) {
  if (std::find(tgc.begin(), tgc.end(), lag_feature) != tgc.end()) throw ValueError(std::string(kDerivedTgcLagged));
}

std::vector<std::string> time_column_first(const std::string& time_column, std::vector<std::string> tgc) {
  if (std::find(tgc.begin(), tgc.end(), time_column) == tgc.end()) {
    logging::user_warning(std::string(kDerivedTimeNotInTgc));
    tgc.insert(tgc.begin(), time_column);
  }
  if (tgc.front() != time_column) {
    logging::user_warning(std::string(kDerivedTimeNotFirst));
    std::vector<std::string> rest;
    for (const std::string& c : tgc)
      if (c != time_column) rest.push_back(c);
    std::sort(rest.begin(), rest.end());
    rest.erase(std::unique(rest.begin(), rest.end()), rest.end());
    tgc = {time_column};
    tgc.insert(tgc.end(), rest.begin(), rest.end());
  }
  return tgc;
}

std::string time_column_of(const core::Value& v) {
  if (v.is_string()) return v.as_string();
  if (v.is_sequence() && !v.as_sequence().empty() && v.as_sequence().front().is_string())
    return v.as_sequence().front().as_string();
  throw TypeError(fmt::format(fmt::runtime(kLagParamType), "time_column", v.type_name()));
}

LagNameParts lag_name_parts(const LagDerivedConfig& cfg) {
  std::vector<std::string> groups;
  for (const std::string& c : cfg.tgc)
    if (c != cfg.time_column) groups.push_back(c);
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  LagNameParts p;
  p.groups = fmt::format("{}", fmt::join(groups, std::string(1, utils::orig_feat_prefix)));
  p.separator = p.groups.empty() ? "" : std::string(1, utils::extra_prefix);
  p.lags = fmt::format("{}", fmt::join(cfg.lag_sizes, std::string(1, utils::orig_feat_prefix)));
  p.group_list = names_text(groups);
  p.lag_list = fmt::format("{}", fmt::join(cfg.lag_sizes, ", "));
  return p;
}

}  // namespace vennelcore::transformers
