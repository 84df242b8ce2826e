// The process-wide settings: copy, change, publish. Readers hold the shared
// lock only long enough to copy a value (or the pointer to the settings);
// writers build the next settings aside and swap them in whole.
#include <algorithm>
#include <utility>

#include "vennelcore/config/config.h"
#include "vennelcore/config/messages.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::config {

namespace {

struct Listeners {
  std::mutex mu;
  int next_id = 1;
  std::vector<std::pair<int, ConfigListener>> items;
};

Listeners& listeners() {
  static Listeners l;
  return l;
}

// Set while this thread changes the settings (the change itself and the
// listeners it calls): a nested write would wait for itself.
thread_local bool t_writing = false;

class WritingMark {
 public:
  WritingMark() {
    if (t_writing) throw RuntimeError(std::string(msg::kNestedWrite));
    t_writing = true;
  }
  ~WritingMark() { t_writing = false; }
  WritingMark(const WritingMark&) = delete;
  WritingMark& operator=(const WritingMark&) = delete;
};

}  // namespace

std::shared_ptr<const Config> LiveConfig::snapshot() const {
  std::shared_lock lock(mu_);
  return current_;
}

bool LiveConfig::has_settings() const {
  std::shared_lock lock(mu_);
  return current_->has_settings();
}

bool LiveConfig::contains(std::string_view key) const {
  std::shared_lock lock(mu_);
  return current_->contains(key);
}

Value LiveConfig::get(std::string_view key) const {
  std::shared_lock lock(mu_);
  return current_->get(key);
}

std::int64_t LiveConfig::get_int(std::string_view key) const {
  std::shared_lock lock(mu_);
  return current_->get_int(key);
}

double LiveConfig::get_double(std::string_view key) const {
  std::shared_lock lock(mu_);
  return current_->get_double(key);
}

bool LiveConfig::get_bool(std::string_view key) const {
  std::shared_lock lock(mu_);
  return current_->get_bool(key);
}

std::string LiveConfig::get_string(std::string_view key) const {
  std::shared_lock lock(mu_);
  return current_->get_string(key);
}

std::string LiveConfig::str() const {
  return snapshot()->str();
}

std::vector<std::string> LiveConfig::overrides() const {
  return snapshot()->overrides();
}

std::vector<std::string> LiveConfig::masked_keys() const {
  return snapshot()->masked_keys();
}

bool LiveConfig::is_masked(std::string_view key) const {
  return snapshot()->is_masked(key);
}

Config LiveConfig::copy() const {
  return snapshot()->copy();
}

void LiveConfig::write(const std::function<void(Config&)>& change, bool deep) {
  const WritingMark mark;
  std::lock_guard writer(write_mu_);
  // Writers are serialised, so the settings cannot move between this read
  // and the publish below.
  const auto base = snapshot();
  // A plain write replaces one value, so the new map may share the old one's
  // containers; an update runs code that may change containers in place.
  auto next = std::make_shared<Config>(deep ? base->copy() : *base);
  try {
    change(*next);
  } catch (...) {
    // A plain write that fails has changed nothing; an update keeps what it
    // stored before failing.
    if (deep) publish(std::move(next));
    throw;
  }
  publish(std::move(next));
}

void LiveConfig::publish(std::shared_ptr<const Config> next) {
  {
    std::unique_lock lock(mu_);
    current_ = next;
  }
  std::vector<ConfigListener> calls;
  {
    auto& l = listeners();
    std::lock_guard lock(l.mu);
    for (const auto& [id, fn] : l.items) calls.push_back(fn);
  }
  for (const auto& fn : calls) fn(*next);
}

void LiveConfig::set(std::string_view key, Value value) {
  write([&](Config& c) { c.set(key, std::move(value)); }, false);
}

void LiveConfig::update(const std::optional<std::string>& config_overrides, const ConfigLogFn* logger,
                        std::optional<std::int64_t> num_classes, bool verbose) {
  write([&](Config& c) { c.update(config_overrides, logger, num_classes, verbose); }, true);
}

void LiveConfig::use_config_overrides(const std::optional<std::string>& config_overrides,
                                      const ConfigLogFn* logger, bool verbose,
                                      const std::vector<std::string>& exclusions) {
  write([&](Config& c) { c.use_config_overrides(config_overrides, logger, verbose, exclusions); }, true);
}

void LiveConfig::modify(const std::function<void(Config&)>& change) {
  write(change, true);
}

void LiveConfig::replace(Config c) {
  replace(std::make_shared<const Config>(std::move(c)));
}

void LiveConfig::replace(std::shared_ptr<const Config> c) {
  const WritingMark mark;
  std::lock_guard writer(write_mu_);
  publish(std::move(c));
}

LiveConfig& config() {
  static LiveConfig c;
  return c;
}

void set_config(Config c) {
  config().replace(std::move(c));
}

int add_config_listener(ConfigListener listener) {
  auto& l = listeners();
  std::lock_guard lock(l.mu);
  const int id = l.next_id++;
  l.items.emplace_back(id, std::move(listener));
  return id;
}

void remove_config_listener(int id) {
  auto& l = listeners();
  std::lock_guard lock(l.mu);
  std::erase_if(l.items, [id](const auto& item) { return item.first == id; });
}

}  // namespace vennelcore::config
