/*
 * Draws once from the process generator and, on a rerun, keys a second generator with that draw
 * and the larger of the caller's and this thread's try counts.
 */
#include "vennelcore/core/fault_draw.h"

#include <algorithm>
#include <array>
#include <bit>

#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/rng_numpy.h"

namespace vennelcore::core {

namespace {

thread_local std::int64_t t_task_attempt = 0;

}  // namespace

TaskAttemptScope::TaskAttemptScope(std::int64_t attempt) : previous_(t_task_attempt) {
  t_task_attempt = attempt;
}

TaskAttemptScope::~TaskAttemptScope() {
  t_task_attempt = previous_;
}

double fault_injection_draw(std::int64_t tries) {
  tries = std::max(tries, t_task_attempt);
  const double u = process_rng().numpy().random_sample();
  if (tries <= 0) return u;
  const auto bits = std::bit_cast<std::uint64_t>(u);
  // The draw's 64 bits go in as two 32-bit halves, so distinct draws give distinct keys.
  const std::array<std::int64_t, 3> key{static_cast<std::int64_t>(bits >> 32),
                                        static_cast<std::int64_t>(bits & 0xffffffffU), tries & 0xffffffff};
  return RandomState(key).random_sample();
}

}  // namespace vennelcore::core
