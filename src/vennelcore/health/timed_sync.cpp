/*
 * Marks the process title while a synchronising call runs and checks afterwards how long the call
 * took. begin_sync returns a SyncMark that end_sync needs to undo the marking and measure the
 * time. Both work on one count and one kept title per process, so a marked begin must be followed
 * by exactly one end.
 */
#include "vennelcore/health/timed_sync.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <mutex>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/health/format.h"
#include "vennelcore/health/messages.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::health {

namespace {

double sync_wall_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Marked calls now running in this process, and the title before the first.
struct ActiveCalls {
  // Guards the two fields below and also the title changes, so that reading, keeping and setting
  // the title is one step for overlapping calls.
  std::mutex mu;
  int count = 0;
  std::string kept_title;
};
ActiveCalls& active() {
  static ActiveCalls a;
  return a;
}

}  // namespace

SyncMark begin_sync() {
  SyncMark m;
  const auto& cfg = config::config();
  // The mark returned here has `marked` false, so end_sync leaves the count alone.
  if (!cfg.get_bool("ping_check_server_health")) return m;
  m.start = sync_wall_now();
  const std::int64_t width = cfg.get_int("task_sync_key_length");
  const std::string mark = cfg.get_string("task_sync_mark");
  auto& a = active();
  std::lock_guard lock(a.mu);
  const std::string title = system::get_proctitle();
  const double limit = std::pow(10.0, static_cast<double>(width));
  auto n = static_cast<long long>(std::floor(core::process_rng().python().random() * limit));
  std::string key = std::to_string(n);
  // Padding keeps the key at a fixed width, so a reader can cut it off by length. With width 4 the
  // limit is 10000; a draw of 0.01235 gives 123, padded to " 123".
  if (static_cast<std::int64_t>(key.size()) < width)
    key.insert(0, static_cast<std::size_t>(width) - key.size(), ' ');
  // An overlapping call keeps the title of the first call, not the first call's mark.
  if (a.count == 0) a.kept_title = title;
  // Built on the kept title, not the current one, so marks do not pile up: an overlapping call's
  // key replaces the one before it.
  m.marked_title = mark + key + a.kept_title;
  system::set_proctitle(m.marked_title);
  ++a.count;
  m.marked = true;
  return m;
}

void end_sync(const SyncMark& m, const std::string& argument) {
  if (!m.marked) return;
  const auto& cfg = config::config();
  const bool on = cfg.get_bool("ping_check_server_health");
  {
    // Monitoring switched off meanwhile skips the end steps: the title keeps
    // the mark until a later call sets it.
    auto& a = active();
    std::lock_guard lock(a.mu);
    // Lowered before the test of `on`; otherwise a call that ends with monitoring off would leave
    // the count too high, and later calls would never store a fresh title.
    --a.count;
    if (!on) return;
    if (a.count == 0) system::set_proctitle(a.kept_title);
    if (argument == "commit") system::set_proctitle(cfg.get_string("server_proctitle"));
  }
  // The lock is released by now, so printing or throwing does not hold up other calls.
  const double duration = sync_wall_now() - m.start;
  const int pid = static_cast<int>(::getpid());
  if (duration >= cfg.get_double("ping_check_period_server_health") ||
      cfg.get_bool("ping_check_server_health_debug_duration_always_print")) {
    logging::print_debug(printf_text(msg::kSyncEnd, argument.c_str(), m.marked_title.c_str(), pid, duration));
  }
  if (duration >= cfg.get_double("ping_check_period_server_health_hard_assert_limit") &&
      cfg.get_bool("hard_asserts")) {
    throw RuntimeError(
        printf_text(msg::kSyncTooLong, argument.c_str(), m.marked_title.c_str(), pid, duration));
  }
}

// wrap_sync_func calls this before end_sync, so the call's own error is already written out if the
// time-limit failure then replaces it.
void print_call_error(const std::exception& e) {
  std::cout << e.what() << std::endl;
}

}  // namespace vennelcore::health
