#include "vennelcore/init_framekit.h"

#include <string>

#include "framekit/base/thread_pool.h"
#include "framekit/base/warnings.h"
#include "framekit/csv/csv_reader.h"
#include "framekit/frame/frame.h"
#include "vennelcore/host/cpu_set.h"
#include "vennelcore/host/openblas.h"
#include "vennelcore/logging/core.h"

namespace vennelcore {

namespace {

bool is_on(const config::Config& c, std::string_view key) {
  if (!c.contains(key)) return false;
  const Value v = c.get(key);
  return !v.is_null() && v.truthy();
}

}  // namespace

void apply_framekit_options(const config::Config& c) {
  if (!c.has_settings()) return;
  framekit::set_csv_anonymize(true);
  framekit::set_names_auto("C", 1);
  // framekit's default thread count: the CPUs this process may run on.
  framekit::set_cpu_count(host::usable_cpu_count());
  const Value cores = c.contains("max_cores") ? c.get("max_cores") : Value();
  if (cores.is_int() && cores.as_int() >= 0) {
    // 0 is framekit's own default; a count above the CPUs the process may
    // run on is lowered to them.
    framekit::set_nthreads(cores.as_int() == 0 ? 0 : host::cap_max_cores(cores.as_int()));
    // The numeric library uses as many threads as framekit reports back.
    host::set_num_threads_when_loaded(framekit::get_nthreads());
  }
  if (is_on(c, "framekit_verbose_log"))
    framekit::set_core_logger([](const std::string& message) { logging::root_logger()->info(message); });
  if (is_on(c, "hard_asserts")) framekit::set_warnings_as_errors(true);
}

}  // namespace vennelcore
