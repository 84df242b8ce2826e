#pragma once
// The GPU tests' fixture: a fresh data directory, a fake backend over a JSON
// file in it, and the engine started on both.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/gpu/fake_backend.h"
#include "vennelcore/gpu/query.h"
#include "vennelcore/gpu/tables.h"
#include "vennelcore/init.h"

namespace vennelcore::gpu::testing {

// `n` GPUs of 16 GiB, capability 7.0, nothing in use.
inline std::string fake_gpus_json(int n) {
  std::string s = "{\"gpus\": [";
  for (int i = 0; i < n; ++i) {
    if (i) s += ", ";
    s += "{\"name\": \"Tesla V100\", \"memory_total\": 17179869184, \"memory_used\": 0, "
         "\"capability\": [7, 0]}";
  }
  return s + "]}";
}

// Starts the engine with the fake GPUs of `fake_file` and the data
// directory `dir` (the child processes of the tests do the same).
inline void start_engine(const std::filesystem::path& dir, const std::filesystem::path& fake_file,
                         std::map<std::string, std::string> env = {}) {
  config::set_config_console_sink([](int, std::string_view) {});
  InitOptions o;
  env.emplace("TORVANE_DATA_DIRECTORY", dir.string() + "/");
  o.environment = env;
  o.working_dir = dir;
  o.use_redis = false;
  o.gpu_backend = std::make_shared<FakeGpuBackend>(fake_file);
  init(o);
}

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vz_gpu_XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    fake_ = dir_ / "fake_gpus.json";
    write_fake(fake_gpus_json(4));
    start_engine(dir_, fake_);
  }
  void TearDown() override {
    set_onetask_runner(nullptr);
    set_gpu_backend(nullptr);
    config::reset_config_console_sink();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void write_fake(const std::string& json) const { std::ofstream(fake_) << json; }
  GpuFiles files() const { return GpuFiles::from_load_time(); }
  void set(const char* key, Value v) const { config::config().set(key, std::move(v)); }

  std::filesystem::path dir_;
  std::filesystem::path fake_;
};

}  // namespace vennelcore::gpu::testing
