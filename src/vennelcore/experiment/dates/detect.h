#pragma once
// The date parser and format detector live with the utilities
// (vennelcore/utils/date_detect.h), below the transformers that parse dates
// too; the experiment layer keeps its names for them.
#include "vennelcore/utils/date_detect.h"

namespace vennelcore::experiment {

using utils::default_format_rules;
using utils::detect_format;
using utils::DetectedFormat;

}  // namespace vennelcore::experiment
