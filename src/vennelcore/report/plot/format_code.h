#pragma once
// Line format codes in matplotlib's short form: a colour letter, a marker
// ("o", "D", "x", "*", "s") and a line style ("-"); a code with a marker and
// no line style draws unconnected markers.
#include <string>

#include "vennelcore/report/plot/axes.h"

namespace vennelcore::report {

LineSpec parse_format(const std::string& code);

}  // namespace vennelcore::report
