#pragma once
// The stall reference of a one-task job over data of rows x columns cells.

#include <cstdint>

namespace vennelcore::experiment {

// The cells divided by the setting `stalled_time_nrowscols_ref` (a real
// division), times the setting `stalled_time_ref`: data of exactly that many
// cells gets `stalled_time_ref` itself. No bound is applied (the pool has
// its own floor). ZeroDivisionError when `stalled_time_nrowscols_ref` is 0,
// before any worker starts.
double onetask_stall_reference(std::int64_t rows, std::int64_t cols);

}  // namespace vennelcore::experiment
