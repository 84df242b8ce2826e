#pragma once
// The start-up tests' fixture: a fresh data directory, a quiet console and
// start-up options that read no outside source.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "vennelcore/config/log_seam.h"
#include "vennelcore/gpu/backend.h"
#include "vennelcore/init.h"

namespace vennelcore::testing {

class InitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vz_init_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    config::set_config_console_sink([](int, std::string_view) {});
  }
  void TearDown() override {
    config::reset_config_console_sink();
    gpu::set_gpu_backend(nullptr);
    std::filesystem::remove_all(dir_);
  }
  InitOptions options(std::map<std::string, std::string> env = {}) {
    InitOptions o;
    env.emplace("TORVANE_DATA_DIRECTORY", dir_.string() + "/");
    o.environment = env;
    o.working_dir = dir_;
    o.use_redis = false;
    return o;
  }
  std::filesystem::path dir_;
};

}  // namespace vennelcore::testing
