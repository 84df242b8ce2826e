#pragma once
// What the pool tests share: a data directory of their own per test, the
// settings a test changes put back after it, and the test tasks (registered
// by this binary's main, which also serves as the workers' program).

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/core/value.h"
#include "vennelcore/init.h"

namespace vennelcore::pools::testing {

void register_test_tasks();

inline bool process_exists(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Waits up to `limit` for `pid` to be gone (or a zombie of someone else's).
inline bool gone_within(long pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (!process_exists(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !process_exists(pid);
}

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("vz_pools_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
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

  std::filesystem::path dir_;
  std::map<std::string, Value> saved_;
};

}  // namespace vennelcore::pools::testing
