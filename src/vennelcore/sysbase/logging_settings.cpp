/*
 * Keeps the process-wide logging settings as an immutable snapshot behind a mutex, with an
 * optional source function that takes precedence over the stored value. Readers get a shared
 * pointer, so a snapshot in use stays alive and unchanged while another replaces it. A scoped
 * object swaps in its own value and puts the earlier state back when destroyed.
 */
#include "vennelcore/sysbase/logging_settings.h"

#include <mutex>

namespace vennelcore::sysbase {

namespace {
struct SettingsStore {
  std::mutex mu;
  std::shared_ptr<const LoggingSettings> value = std::make_shared<const LoggingSettings>();
  std::function<LoggingSettings()> source;
};
SettingsStore& store() {
  static SettingsStore s;
  return s;
}
}  // namespace

std::shared_ptr<const LoggingSettings> logging_settings() {
  auto& s = store();
  std::function<LoggingSettings()> source;
  {
    std::lock_guard lock(s.mu);
    if (!s.source) return s.value;
    // Copied so that it runs after the lock is released; a source that itself reads or sets these
    // settings would otherwise deadlock on the mutex.
    source = s.source;
  }
  return std::make_shared<const LoggingSettings>(source());
}

void set_logging_settings(LoggingSettings settings) {
  auto& s = store();
  auto v = std::make_shared<const LoggingSettings>(std::move(settings));
  std::lock_guard lock(s.mu);
  s.value = std::move(v);
}

void set_logging_settings_source(std::function<LoggingSettings()> source) {
  auto& s = store();
  std::lock_guard lock(s.mu);
  s.source = std::move(source);
}

ScopedLoggingSettings::ScopedLoggingSettings(LoggingSettings settings) {
  auto& s = store();
  auto v = std::make_shared<const LoggingSettings>(std::move(settings));
  std::lock_guard lock(s.mu);
  saved_ = s.value;
  s.value = std::move(v);
  // An installed source would answer every read instead of the scope's value.
  saved_source_ = std::move(s.source);
  s.source = nullptr;
}

// Settings or a source installed during the scope are discarded here, and nested scopes must end
// in reverse order for the right state to return.
ScopedLoggingSettings::~ScopedLoggingSettings() {
  auto& s = store();
  std::lock_guard lock(s.mu);
  s.value = std::move(saved_);
  s.source = std::move(saved_source_);
}

}  // namespace vennelcore::sysbase
