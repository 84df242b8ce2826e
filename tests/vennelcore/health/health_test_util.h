#pragma once
// Scaffolding of the health tests: packaged settings in a private data
// directory, a logger that keeps its records (from any thread), and child
// processes started by the test.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/settings.h"

extern char** environ;

namespace vennelcore::health::testing {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::string out;
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// A program started by the test, killed and reaped at the end.
struct Child {
  pid_t pid = -1;
  explicit Child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Its output goes nowhere: a grandchild that outlives it (a shell's sleep)
    // would otherwise hold the test's output open after the test ends.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
  }
  // Waits until the command line shows `text` (the program has been exec'ed).
  void wait_cmdline(const std::string& text) const {
    for (int i = 0; i < 1000; ++i) {
      if (slurp("/proc/" + std::to_string(pid) + "/cmdline").find(text) != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Waits until the command line begins with `prefix` (a titled program has been exec'ed).
  void wait_title(const std::string& prefix) const {
    for (int i = 0; i < 1000; ++i) {
      if (slurp("/proc/" + std::to_string(pid) + "/cmdline").starts_with(prefix)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void end() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
  }
  ~Child() { end(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
};

// A sleeping shell whose command line starts with `title`.
inline std::vector<std::string> titled_sleep(const std::string& title, int seconds = 60) {
  return {"/bin/bash", "-c", "exec -a '" + title + "' sleep " + std::to_string(seconds)};
}

struct Collect : logging::Handler {
  std::mutex mu;
  std::vector<logging::LogRecord> records;
  void emit(const logging::LogRecord& r, const std::string&) override {
    std::lock_guard lock(mu);
    records.push_back(r);
  }
};

class HealthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::set_config_console_sink([](int, std::string_view) {});
    static int n = 0;
    dir_ =
        fs::temp_directory_path() / ("vz_health_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    config::LoadSources sources;
    sources.packaged_text = std::string(config::packaged_config_text());
    sources.env = config::environment_from_map({});
    sources.working_dir = dir_;
    config::set_config(config::load_config(sources));
    set("data_directory", Value(dir_.string()));
    logging::LoggingSettings s;
    s.data_directory = dir_.string();
    s.cpu_sockets = 1;
    s.debug_print = false;
    settings_ = std::make_unique<logging::ScopedLoggingSettings>(s);
    logger_ = logging::get_logger("health_test_" + std::to_string(n));
    logger_->set_level(1);
    logger_->propagate = false;
    sink_ = std::make_shared<Collect>();
    logger_->add_handler(sink_);
  }
  void TearDown() override {
    settings_.reset();
    config::set_config(config::Config());
    config::reset_config_console_sink();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static void set(std::string_view key, Value v) { config::config().set(key, std::move(v)); }
  std::vector<std::string> messages(int level) const {
    std::lock_guard lock(sink_->mu);
    std::vector<std::string> m;
    for (const auto& r : sink_->records) {
      if (r.levelno == level) m.push_back(r.message);
    }
    return m;
  }
  std::vector<std::string> all_messages() const {
    std::lock_guard lock(sink_->mu);
    std::vector<std::string> m;
    for (const auto& r : sink_->records) m.push_back(r.message);
    return m;
  }
  bool any_message_contains(const std::string& text) const {
    for (const auto& m : all_messages()) {
      if (m.find(text) != std::string::npos) return true;
    }
    return false;
  }

  fs::path dir_;
  std::shared_ptr<logging::Logger> logger_;
  std::shared_ptr<Collect> sink_;
  std::unique_ptr<logging::ScopedLoggingSettings> settings_;
};

}  // namespace vennelcore::health::testing
