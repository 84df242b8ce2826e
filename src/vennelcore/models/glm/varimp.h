#pragma once
// The importance of a linear booster: each feature's mean absolute weight
// over the output groups, for the requested columns the booster knows (in
// their order, once per mention), largest first with ties in column order
// and NaN gains last; fi_depth 0 throughout.

#include <string>
#include <vector>

#include "vennelcore/models/importance/tables.h"

namespace vennelcore::models {

class XgbBooster;

// AssertionError "no weight: in dump" for a booster whose dump has no weight
// section; ValueError when the weights do not fill the output groups.
RawImportance try_calc_varimp_gblinear(const XgbBooster& booster, const std::vector<std::string>& columns);

}  // namespace vennelcore::models
