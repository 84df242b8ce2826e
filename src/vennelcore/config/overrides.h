#pragma once
// Per-experiment overrides: protected keys, load-time keys and the scope
// that keeps one experiment's settings from reaching the next.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/config/config.h"

namespace vennelcore::config {

// The site settings no override text may change: data directory, server and
// store addresses and credentials, the usage opt-in, `do_not_log_list`, the
// JVM settings and a few more.
const std::vector<std::string>& protected_keys();
// protected_keys() plus every masked key of `c` (credentials such as
// `master_redis_password`).
std::vector<std::string> protected_keys_of(const Config& c);

// What an experiment's override text draws for its keys alone, one message
// each, in the text's order: a key that is no setting, and one the
// experiment may not change (protected_keys_of). The experiment logs the same
// messages when it applies the text; a program shows them on its console
// before the run. Nothing for a text that does not parse: the run's own
// error says why.
std::vector<std::string> override_key_warnings(const Config& c, const std::string& text);

// Applies `Config::update` to the process-wide configuration for the life of
// the scope and puts the previous settings back when it ends, so one
// experiment's overrides never leak into the next one in the same process.
class ExperimentConfigScope {
 public:
  explicit ExperimentConfigScope(const std::optional<std::string>& config_overrides,
                                 const ConfigLogFn* logger = nullptr,
                                 std::optional<std::int64_t> num_classes = std::nullopt, bool verbose = true);
  ~ExperimentConfigScope();
  ExperimentConfigScope(const ExperimentConfigScope&) = delete;
  ExperimentConfigScope& operator=(const ExperimentConfigScope&) = delete;

 private:
  // Published settings never change, so the pointer is the saved state.
  std::shared_ptr<const Config> saved_;
};

}  // namespace vennelcore::config
