#include "vennelcore/logging/settings.h"

#include <mutex>

#include "vennelcore/system/console.h"

namespace vennelcore::logging {

namespace {
struct SettingsStore {
  std::mutex mu;
  std::shared_ptr<const LoggingSettings> value = std::make_shared<const LoggingSettings>();
  // Shared, so that a read takes the source without copying what it holds.
  std::shared_ptr<const SharedLoggingSettingsSource> source;
};
SettingsStore& store() {
  static SettingsStore s;
  return s;
}

// Console failure markers go to the data directory these settings name.
void route_markers() {
  system::set_marker_directory_source([] { return logging_settings()->data_directory; });
}
}  // namespace

std::shared_ptr<const LoggingSettings> logging_settings() {
  auto& s = store();
  std::shared_ptr<const SharedLoggingSettingsSource> source;
  {
    std::lock_guard lock(s.mu);
    if (!s.source) return s.value;
    source = s.source;
  }
  return (*source)();
}

void set_logging_settings(LoggingSettings settings) {
  route_markers();
  auto& s = store();
  auto v = std::make_shared<const LoggingSettings>(std::move(settings));
  std::lock_guard lock(s.mu);
  s.value = std::move(v);
}

void set_logging_settings_source(std::function<LoggingSettings()> source) {
  if (!source) {
    set_shared_logging_settings_source(nullptr);
    return;
  }
  set_shared_logging_settings_source(
      [source = std::move(source)] { return std::make_shared<const LoggingSettings>(source()); });
}

void set_shared_logging_settings_source(SharedLoggingSettingsSource source) {
  route_markers();
  auto& s = store();
  auto shared = source ? std::make_shared<const SharedLoggingSettingsSource>(std::move(source)) : nullptr;
  std::lock_guard lock(s.mu);
  s.source = std::move(shared);
}

ScopedLoggingSettings::ScopedLoggingSettings(LoggingSettings settings) {
  route_markers();
  auto& s = store();
  auto v = std::make_shared<const LoggingSettings>(std::move(settings));
  std::lock_guard lock(s.mu);
  saved_ = s.value;
  s.value = std::move(v);
  // An installed source would answer every read instead of the scope's value.
  saved_source_ = std::move(s.source);
  s.source = nullptr;
}

ScopedLoggingSettings::~ScopedLoggingSettings() {
  auto& s = store();
  std::lock_guard lock(s.mu);
  s.value = std::move(saved_);
  s.source = std::move(saved_source_);
}

}  // namespace vennelcore::logging
