// Thread and worker counts.
#include <gtest/gtest.h>

#include "vennelcore/core/pytext.h"
#include "vennelcore/host/limits.h"

namespace vennelcore::host {
namespace {

// Both functions read the same inputs. With no usable explicit count, the result is the smaller of
// the core count and max_cores_limit, less one, and at least 1. With 16 logical cores and a limit
// of 64 that is 16 - 1 = 15; with a limit of 4 it is 4 - 1 = 3.
TEST(HostLimits, ThreadCountsFromCoresAndSettings) {
  // A default-constructed Value is None, meaning that no explicit count was set.
  const Value none;
  const struct {
    // An explicit count is cut to a whole number first: 2.7 gives 2, while 0.5 becomes 0 and, like
    // 0 and -3, counts as not set. Huge values such as 1e300 must end at the logical count without
    // overflowing on the way.
    ThreadInputs in;
    // Starts from the logical cores, or from the physical ones when max_cores_by_physical is set,
    // though never from more than the logical count: 8 physical but 2 logical gives 2 - 1 = 1. A
    // physical count of 0 still yields 1.
    int threads;
    // Without an explicit count this starts from the physical cores whatever the flag says, and
    // the logical count does not cap it: 8 physical and 3 logical gives 8 - 1 = 7. An explicit
    // count is treated as for threads, so 32 on 16 logical CPUs gives 16.
    int sensitive;
  } cases[] = {
      {.in = {.max_cores = none,
              .max_cores_by_physical = false,
              .max_cores_limit = 64,
              .physical_cores = 8,
              .logical = 16},
       .threads = 15,
       .sensitive = 7},
      {.in = {.max_cores = none,
              .max_cores_by_physical = true,
              .max_cores_limit = 64,
              .physical_cores = 8,
              .logical = 16},
       .threads = 7,
       .sensitive = 7},
      {.in = {.max_cores = none,
              .max_cores_by_physical = false,
              .max_cores_limit = 4,
              .physical_cores = 8,
              .logical = 16},
       .threads = 3,
       .sensitive = 3},
      {.in = {.max_cores = none,
              .max_cores_by_physical = false,
              .max_cores_limit = 64,
              .physical_cores = 1,
              .logical = 1},
       .threads = 1,
       .sensitive = 1},
      // An explicit count stands, up to the CPUs the process may run on.
      {.in = {.max_cores = 12,
              .max_cores_by_physical = false,
              .max_cores_limit = 4,
              .physical_cores = 8,
              .logical = 16},
       .threads = 12,
       .sensitive = 12},
      {.in = {.max_cores = 32,
              .max_cores_by_physical = false,
              .max_cores_limit = 4,
              .physical_cores = 8,
              .logical = 16},
       .threads = 16,
       .sensitive = 16},
      {.in = {.max_cores = std::int64_t{9223372036854775807},
              .max_cores_by_physical = true,
              .max_cores_limit = 100,
              .physical_cores = 8,
              .logical = 1},
       .threads = 1,
       .sensitive = 1},
      {.in = {.max_cores = 1e300,
              .max_cores_by_physical = true,
              .max_cores_limit = 100,
              .physical_cores = 8,
              .logical = 4},
       .threads = 4,
       .sensitive = 4},
      // Pinned to two CPUs of a host of eight cores: two CPUs, not eight;
      // the physical count stands for the sensitive one.
      {.in = {.max_cores = none,
              .max_cores_by_physical = true,
              .max_cores_limit = 100,
              .physical_cores = 8,
              .logical = 2},
       .threads = 1,
       .sensitive = 7},
      {.in = {.max_cores = none,
              .max_cores_by_physical = false,
              .max_cores_limit = 100,
              .physical_cores = 8,
              .logical = 3},
       .threads = 2,
       .sensitive = 7},
      {.in = {.max_cores = none,
              .max_cores_by_physical = false,
              .max_cores_limit = 2,
              .physical_cores = 8,
              .logical = 16},
       .threads = 1,
       .sensitive = 1},
      {.in = {.max_cores = 1,
              .max_cores_by_physical = false,
              .max_cores_limit = 64,
              .physical_cores = 8,
              .logical = 16},
       .threads = 1,
       .sensitive = 1},
      {.in = {.max_cores = 0,
              .max_cores_by_physical = false,
              .max_cores_limit = 64,
              .physical_cores = 8,
              .logical = 16},
       .threads = 15,
       .sensitive = 7},
      {.in = {.max_cores = -3,
              .max_cores_by_physical = false,
              .max_cores_limit = 64,
              .physical_cores = 8,
              .logical = 16},
       .threads = 15,
       .sensitive = 7},
      {.in = {.max_cores = 2.7,
              .max_cores_by_physical = false,
              .max_cores_limit = 64,
              .physical_cores = 8,
              .logical = 16},
       .threads = 2,
       .sensitive = 2},
      {.in = {.max_cores = 0.5,
              .max_cores_by_physical = false,
              .max_cores_limit = 64,
              .physical_cores = 8,
              .logical = 16},
       .threads = 15,
       .sensitive = 7},
      {.in = {.max_cores = none,
              .max_cores_by_physical = true,
              .max_cores_limit = 64,
              .physical_cores = 0,
              .logical = 16},
       .threads = 1,
       .sensitive = 1},
  };
  for (const auto& c : cases) {
    // The rows have no names, so the message prints the inputs that tell a failing one apart.
    EXPECT_EQ(max_threads(c.in), c.threads) << core::py_repr(c.in.max_cores) << " " << c.in.max_cores_limit;
    EXPECT_EQ(max_threads_sensitive(c.in), c.sensitive) << core::py_repr(c.in.max_cores);
  }
}

// With the flag false, the second argument is divided by the third, and the result never falls
// below 1.
TEST(HostLimits, WorkersFollowGpuModelsOrSockets) {
  EXPECT_EQ(max_workers(false, 8, 2, 1), 4);
  // Whole-number division: 3 / 2 gives 1, and 5 / 2 below gives 2.
  EXPECT_EQ(max_workers(false, 3, 2, 1), 1);
  EXPECT_EQ(max_workers(false, 5, 2, 1), 2);
  // With the flag true the last argument decides: 2, not 8 / 2 = 4.
  EXPECT_EQ(max_workers(true, 8, 2, 2), 2);
  // A zero divisor must not be divided by; the last argument is used in its place.
  EXPECT_EQ(max_workers(false, 0, 0, 2), 2);
  // Here the last argument is 0 as well, so the floor of 1 applies.
  EXPECT_EQ(max_workers(false, 4, 0, 0), 1);
}

}  // namespace
}  // namespace vennelcore::host
