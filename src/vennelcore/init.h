#pragma once
// Start-up of the engine. Nothing runs in static initialisers: a program (or
// a test) calls `vennelcore::init` once, which loads the configuration and
// fixes the values the engine takes "at load" and keeps for the life of the
// process. It starts no thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/config/load.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/gpu/backend.h"

namespace vennelcore {

// What start-up fixes, re-exported for programs and tests.
using config::DATA_LEVEL_NUM;
using config::initialized;
using config::join_data_path;
using config::large_float;
using config::load_time;
using config::LoadTimeSnapshot;
using config::ProcessRole;

struct InitOptions {
  // The packaged defaults; the built-in config.toml when absent.
  std::optional<std::string> packaged_text;
  // The environment the configuration reads; the process environment when
  // absent.
  std::optional<std::map<std::string, std::string>> environment;
  // Where the user's "config.toml" is looked for.
  std::filesystem::path working_dir = ".";
  // Worker mode reads the master's settings from Redis; tests switch it off.
  bool use_redis = true;
  // A reader of the master's settings to use in place of Redis (tests).
  config::MasterSettingsReader master_reader;
  // The GPU backend; when absent, NVML when its library loads, else none.
  std::shared_ptr<const gpu::GpuBackend> gpu_backend;
  ProcessRole role = ProcessRole::Tool;
};

// Loads the configuration into `config::config()` and takes the snapshot.
// Running it again reloads from the then current sources. Throws what
// loading throws (a missing `TORVANE_CONFIG_FILE`, a faulty user file, an
// environment value the setting cannot take).
void init(const InitOptions& options = {});

}  // namespace vennelcore
