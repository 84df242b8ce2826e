#include "vennelcore/transformers/lags/derived_config.h"

#include <algorithm>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/lags/messages.h"
#include "vennelcore/transformers/lags/tgc.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {

std::vector<std::int64_t> lag_sizes_above_gap(const std::vector<std::int64_t>& given, std::int64_t pred_gap) {
  std::vector<std::int64_t> out;
  for (std::int64_t s : given)
    if (s > pred_gap && s > 0) out.push_back(s);
  return out;
}

std::size_t distinct_count(std::vector<std::int64_t> sizes) {
  return sorted_distinct(std::move(sizes)).size();
}

std::vector<std::int64_t> ascending_lag_sizes(std::vector<std::int64_t> sizes) {
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

void refuse_lagged_tgc(const std::string& lag_feature, const std::vector<std::string>& tgc) {
  if (std::find(tgc.begin(), tgc.end(), lag_feature) != tgc.end())
    throw ValueError(std::string(lag_messages::kTgcLagged));
}

LagNameParts lag_name_parts(const LagDerivedConfig& cfg) {
  const std::vector<std::string> groups = lag_groups(cfg.tgc, cfg.time_column);
  LagNameParts p;
  p.groups = fmt::format("{}", fmt::join(groups, std::string(1, utils::orig_feat_prefix)));
  p.separator = p.groups.empty() ? "" : std::string(1, utils::extra_prefix);
  p.lags = fmt::format("{}", fmt::join(cfg.lag_sizes, std::string(1, utils::orig_feat_prefix)));
  p.group_list = group_list_text(groups);
  p.lag_list = fmt::format("{}", fmt::join(cfg.lag_sizes, ", "));
  return p;
}

}  // namespace vennelcore::transformers
