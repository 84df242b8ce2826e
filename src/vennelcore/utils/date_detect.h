#pragma once
// The date-format detector: given the distinct values of a date column it
// answers with their one format ("%Y-%m-%d", "%m/%d/%Y %H:%M", ...). Values
// are tokenized, each token position gets its candidate directives or
// literals, the rules adjust their scores, and the best consistent choice
// is kept only when every value parses with it strictly. Values of more than
// one format, or values that are no dates, give no format (ValueError).

#include <string>
#include <vector>

#include "vennelcore/utils/date_rules.h"

namespace vennelcore::utils {

struct DetectedFormat {
  std::string format;
  const std::string& get_format_string() const { return format; }
};

DetectedFormat detect_format(const std::vector<std::string>& values);

// The rules the detector applies, in order.
std::vector<FormatRule> default_format_rules();

}  // namespace vennelcore::utils
