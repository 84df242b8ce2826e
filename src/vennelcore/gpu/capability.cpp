/*
 * Judges the GPUs by the (major, minor) pairs of one capability query. The yes/no checks run a
 * predicate over all pairs through `every_gpu` and turn an exception into false, while the
 * architecture name lets it through. Nothing is cached, so `can_do_gpus` costs a query before it
 * looks at the start-up count.
 */
#include "vennelcore/gpu/capability.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/gpu/query.h"

namespace vennelcore::gpu {

namespace {

Value capability_query() {
  return get_gpu_info_c_safe({.return_capability = true});
}

// Every (major, minor) pair passes `test`, pairs taken up to the shorter list.
template <class Test>
bool every_gpu(const Value& r, Test test) {
  // Three elements are needed: the count, the majors and the minors. Empty lists pass any test,
  // since the loop then never runs.
  if (!r.is_sequence() || r.size() < 3) throw ValueError("short capability result");
  const Value& majors = r.at(1);
  const Value& minors = r.at(2);
  const std::size_t n = std::min(majors.size(), minors.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::int64_t>(i);
    if (!test(majors.at(k).as_int(), minors.at(k).as_int())) return false;
  }
  return true;
}

}  // namespace

bool is_gpu_capability_enough() {
  try {
    const Value r = capability_query();
    if (!r.is_sequence() || r.empty()) return false;
    // Without this a host with no GPUs would pass, because `every_gpu` is true for empty lists.
    if (r.at(0) == Value(0)) return false;
    // The minor matters only for major 3: 3.5 passes and 3.0 fails, while 5.0 passes on its major
    // alone.
    return every_gpu(
        r, [](std::int64_t major, std::int64_t minor) { return (major >= 3 && minor >= 5) || major >= 4; });
  } catch (...) {
    return false;
  }
}

bool can_do_gpus() {
  return is_gpu_capability_enough() && ngpus_vis() > 0;
}

bool gpu_atleast_pascal() {
  try {
    return every_gpu(capability_query(), [](std::int64_t major, std::int64_t) { return major >= 6; });
  } catch (...) {
    return false;
  }
}

bool gpu_cando_double_accumulation() {
  return gpu_atleast_pascal();
}

std::string get_compute_capability_string() {
  const Value r = capability_query();
  if (!r.is_sequence()) throw TypeError("GPU capability query gave no result");
  if (r.size() > 1 && r.at(1).is_sequence() && !r.at(1).empty()) {
    // Looks only at the first GPU's major; 4 or 8, for example, ends in the default case.
    switch (r.at(1).at(0).as_int()) {
      case 3:
        return "Kepler";
      case 5:
        return "Maxwell";
      case 6:
        return "Pascal";
      case 7:
        return "Volta";
      default:
        return "Unknown";
    }
  }
  return "UnknownException";
}

}  // namespace vennelcore::gpu
