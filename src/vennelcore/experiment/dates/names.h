#pragma once
// The date parser and format detector live with the utilities
// (vennelcore/utils/date_names.h), below the transformers that parse dates
// too; the experiment layer keeps its names for them.
#include "vennelcore/utils/date_names.h"

namespace vennelcore::experiment {

using utils::ampm_names;
using utils::month_abbrevs;
using utils::month_names;
using utils::weekday_abbrevs;
using utils::weekday_names;

}  // namespace vennelcore::experiment
