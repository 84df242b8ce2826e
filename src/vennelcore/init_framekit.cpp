#include "vennelcore/init_framekit.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <string>

#include "framekit/csv_reader.h"
#include "framekit/frame.h"
#include "framekit/thread_pool.h"
#include "framekit/warnings.h"
#include "vennelcore/logging/core.h"

namespace vennelcore {

namespace {

struct Applied {
  std::mutex mu;
  // What these settings switched on, so that only that is switched off
  // again when they go off.
  bool core_logger = false;
  bool warnings_as_errors = false;
};

Applied& applied() {
  static Applied a;
  return a;
}

bool is_on(const config::Config& c, std::string_view key) {
  if (!c.contains(key)) return false;
  const Value v = c.get(key);
  return !v.is_null() && v.truthy();
}

}  // namespace

void apply_framekit_options(const config::Config& c) {
  if (!c.has_settings()) return;
  auto& a = applied();
  std::lock_guard lock(a.mu);
  framekit::set_csv_anonymize(true);
  if (c.contains("max_cores")) {
    const Value cores = c.get("max_cores");
    if (cores.is_int() && cores.as_int() >= 0)
      framekit::set_nthreads(static_cast<int>(std::min<std::int64_t>(cores.as_int(), INT_MAX)));
  }
  if (is_on(c, "framekit_verbose_log")) {
    framekit::set_core_logger([](const std::string& message) { logging::root_logger()->info(message); });
    a.core_logger = true;
  } else if (a.core_logger) {
    framekit::set_core_logger(nullptr);
    a.core_logger = false;
  }
  if (is_on(c, "hard_asserts")) {
    framekit::set_warnings_as_errors(true);
    a.warnings_as_errors = true;
  } else if (a.warnings_as_errors) {
    framekit::set_warnings_as_errors(false);
    a.warnings_as_errors = false;
  }
  framekit::set_names_auto("C", 1);
}

void follow_framekit_options() {
  static std::once_flag once;
  std::call_once(once, [] { config::add_config_listener(apply_framekit_options); });
}

}  // namespace vennelcore
