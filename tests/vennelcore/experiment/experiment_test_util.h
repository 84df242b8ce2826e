#pragma once
// Scaffolding of the experiment tests: the engine started on a private data
// directory per test, settings changed for one test and put back afterwards.

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/core/value.h"
#include "vennelcore/init.h"

namespace vennelcore::experiment::testing {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("vz_experiment_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    config::set_config_console_sink([](int, std::string_view) {});
    InitOptions o;
    o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir_.string()}};
    o.use_redis = false;
    o.working_dir = dir_;
    vennelcore::init(o);
  }
  void TearDown() override {
    for (auto& [k, v] : saved_) config::config().set(k, v);
    config::reset_config_console_sink();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void set(const std::string& key, Value v) {
    if (!saved_.count(key)) saved_[key] = config::config().get(key);
    config::config().set(key, std::move(v));
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  std::map<std::string, Value> saved_;
};

}  // namespace vennelcore::experiment::testing
