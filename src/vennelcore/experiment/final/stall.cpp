#include "vennelcore/experiment/final/stall.h"

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/final/messages.h"

namespace vennelcore::experiment {

double onetask_stall_reference(std::int64_t rows, std::int64_t cols) {
  const auto& cfg = config::config();
  const Value divisor = cfg.get("stalled_time_nrowscols_ref");
  const double d = divisor.as_double();
  // The cell count is an integer: an integer setting of 0 is a plain
  // division by zero, a real one a float division.
  if (d == 0)
    throw ZeroDivisionError(
        std::string(divisor.is_int() ? final_msg::kDivisionByZero : final_msg::kFloatDivisionByZero));
  return static_cast<double>(rows * cols) / d * cfg.get_double("stalled_time_ref");
}

}  // namespace vennelcore::experiment
