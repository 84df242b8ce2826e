#pragma once
// The fixture of tests that need a started engine: a fresh data directory per
// test, the engine started on it with the settings' console lines silenced,
// the settings a test changes through `set` put back when it ends, and the
// directory removed.

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <gtest/gtest.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/core/value.h"
#include "vennelcore/init.h"

namespace vennelcore::test_support {

class EngineTest : public ::testing::Test {
 protected:
  // `prefix` names the directories of one test binary ("vz_storage_").
  explicit EngineTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           (prefix_ + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    config::set_config_console_sink([](int, std::string_view) {});
    InitOptions o;
    // The disk check would make every experiment of a test depend on the
    // host's free space; the tests of the check set the limit themselves.
    o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir_.string()},
                                                       {"TORVANE_DISK_LIMIT_GB", "0"}};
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
  // Changes a setting for the rest of the test.
  void set(const std::string& key, Value v) {
    if (!saved_.count(key)) saved_[key] = config::config().get(key);
    config::config().set(key, std::move(v));
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  std::map<std::string, Value> saved_;

 private:
  std::string prefix_;
};

}  // namespace vennelcore::test_support
