#pragma once
// The date parser and format detector live with the utilities
// (vennelcore/utils/date_parse.h), below the transformers that parse dates
// too; the experiment layer keeps its names for them.
#include "vennelcore/utils/date_parse.h"

namespace vennelcore::experiment {

using utils::days_from_civil;
using utils::parse_datetime;
using utils::parse_datetime_strict;
using utils::ParsedDatetime;
using utils::to_datetime_fast;
using utils::valid_civil_date;

}  // namespace vennelcore::experiment
