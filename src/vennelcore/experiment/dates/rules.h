#pragma once
// The date parser and format detector live with the utilities
// (vennelcore/utils/date_rules.h), below the transformers that parse dates
// too; the experiment layer keeps its names for them.
#include "vennelcore/utils/date_rules.h"

namespace vennelcore::experiment {

using utils::CHDelimiterRule;
using utils::CHLikelyRangeRule;
using utils::CHMutExclusionRule;
using utils::CHoptions;
using utils::CHPatternRule;
using utils::FormatRule;
using utils::TextSet;

}  // namespace vennelcore::experiment
