#include "vennelcore/init_framekit.h"

#include <algorithm>
#include <mutex>
#include <optional>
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

// The settings behind the options, as last applied.
struct Sources {
  std::optional<std::int64_t> max_cores;
  bool verbose_log = false;
  bool hard_asserts = false;
  bool operator==(const Sources&) const = default;
};

struct Applied {
  std::mutex mu;
  std::optional<Sources> last;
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

Sources sources_of(const config::Config& c) {
  Sources s;
  if (c.contains("max_cores")) {
    const Value cores = c.get("max_cores");
    if (cores.is_int() && cores.as_int() >= 0) s.max_cores = cores.as_int();
  }
  s.verbose_log = is_on(c, "framekit_verbose_log");
  s.hard_asserts = is_on(c, "hard_asserts");
  return s;
}

// Sets what `now` asks for; with `before`, only what changed since.
void set_options(const Sources& now, const std::optional<Sources>& before) {
  const bool all = !before;
  if (now.max_cores && (all || before->max_cores != now.max_cores)) {
    // 0 is framekit's own default; a count above the CPUs the process may
    // run on is lowered to them.
    framekit::set_nthreads(*now.max_cores == 0 ? 0 : host::cap_max_cores(*now.max_cores));
    // The numeric library uses as many threads as framekit reports back.
    host::set_num_threads_when_loaded(framekit::get_nthreads());
  } else if (all && !now.max_cores) {
    // Without a count of its own the numeric library would start one
    // thread per host processor, whatever CPUs the process may use.
    host::set_num_threads_when_loaded(framekit::cpu_count());
  }
  if (all || before->verbose_log != now.verbose_log) {
    if (now.verbose_log)
      framekit::set_core_logger([](const std::string& message) { logging::root_logger()->info(message); });
    else if (!all)
      framekit::set_core_logger(nullptr);
  }
  if (all || before->hard_asserts != now.hard_asserts) {
    if (now.hard_asserts)
      framekit::set_warnings_as_errors(true);
    else if (!all)
      framekit::set_warnings_as_errors(false);
  }
}

void follow(const config::Config& c) {
  if (!c.has_settings()) return;
  auto& a = applied();
  std::lock_guard lock(a.mu);
  const Sources now = sources_of(c);
  // Other changes leave framekit alone: a task's thread budget, say, stays.
  if (a.last && *a.last == now) return;
  set_options(now, a.last);
  a.last = now;
}

}  // namespace

void apply_framekit_options(const config::Config& c) {
  if (!c.has_settings()) return;
  auto& a = applied();
  std::lock_guard lock(a.mu);
  framekit::set_csv_anonymize(true);
  framekit::set_names_auto("C", 1);
  // framekit's default thread count: the CPUs this process may run on.
  framekit::set_cpu_count(host::usable_cpu_count());
  const Sources now = sources_of(c);
  set_options(now, std::nullopt);
  a.last = now;
}

void follow_framekit_options() {
  static std::once_flag once;
  std::call_once(once, [] { config::add_config_listener(follow); });
}

}  // namespace vennelcore
