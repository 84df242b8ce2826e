#pragma once
// Building the configuration from its sources, lowest precedence first: the
// packaged defaults, the master's settings (worker mode), the user file, and
// the environment (`TORVANE_<KEY>`, then `VAZ_<KEY>` with the `TF` and `DD`
// aliases).

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vennelcore/config/config.h"

namespace vennelcore::config {

// One environment variable's text, or nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
EnvLookup process_environment();
EnvLookup environment_from_map(std::map<std::string, std::string> vars);

// Reads the master's settings (the JSON text under the Redis key
// "TORVANE_CONFIG") given host, port and password as found. Throws on any
// failure.
using MasterSettingsReader =
    std::function<std::string(const std::string& host, const std::string& port, const std::string& password)>;
// The reader that asks the master's Redis server.
MasterSettingsReader redis_master_settings_reader();

struct LoadSources {
  // The packaged defaults (TOML) and the path they are reported under.
  std::string packaged_text;
  std::string packaged_path = "config/config.toml";
  EnvLookup env;
  // Where a relative user file name ("config.toml" by default) is looked up.
  std::filesystem::path working_dir = ".";
  // Absent: worker mode reads no master's settings.
  MasterSettingsReader master_reader;
};

// The packaged config.toml, built into the library.
std::string_view packaged_config_text();

// Loads and post-processes a configuration. Throws ValueError for a
// `TORVANE_CONFIG_FILE` that names no file, the parse failure of a faulty
// user file (after its error line), and conversion errors of environment
// values.
Config load_config(const LoadSources& sources);

}  // namespace vennelcore::config
