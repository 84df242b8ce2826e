/*
 * Small guards that return silently when an argument is acceptable and otherwise throw a typed
 * error, so that callers can stop before any arithmetic.
 */
#include "vennelcore/metrics/checks.h"

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/messages.h"

namespace vennelcore::metrics {

void refuse_labels(const framekit::NdArray* labels, std::string_view scorer) {
  // The pointer alone decides: even an empty label array is refused.
  if (labels) throw TypeError(fmt::format("{}() got an {}", scorer, kLabelsArgument));
}

void check_same_length(size_t a, size_t b) {
  if (a != b)
    throw ValueError(
        fmt::format("Found input variables with inconsistent numbers of samples: [{}, {}]", a, b));
}

void check_not_empty(size_t n) {
  if (n == 0) throw ValueError(std::string(kEmptyInput));
}

void check_weight_sum(double sum) {
  // The comparison is exact: weights 1 and -1 throw, while a tiny sum passes.
  if (sum == 0.0) throw ZeroDivisionError(std::string(kWeightsSumZero));
}

void check_assert(bool ok, std::string_view message) {
  if (!ok) throw AssertionError(std::string(message));
}

}  // namespace vennelcore::metrics
