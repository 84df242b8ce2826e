/*
 * Builds the input name list of a time-series transformer from its time-group columns and lag
 * feature, keeping first occurrences: groups A, B, A with lag feature B give A, B.
 */
#include "vennelcore/transformers/base/time_series_base.h"

#include <algorithm>

#include "vennelcore/core/errors.h"

namespace vennelcore::transformers {

std::vector<std::string> TimeSeriesTransformer::input_feature_names() const {
  if (!lag_feature_) throw AttributeError("lag_feature");
  std::vector<std::string> names;
  for (const std::string& c : tgc_)
    if (std::find(names.begin(), names.end(), c) == names.end()) names.push_back(c);
  if (std::find(names.begin(), names.end(), *lag_feature_) == names.end()) names.push_back(*lag_feature_);
  return names;
}

}  // namespace vennelcore::transformers
