#pragma once
// Shared scaffolding of the process-control tests: the packaged settings,
// logging settings in a private directory, a logger that keeps its records,
// and child processes started by the test itself.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/system/child_process_util.h"

extern char** environ;

namespace vennelcore::process::testing {

namespace fs = std::filesystem;

// A program this test starts, killed and reaped at the end unless the code
// under test reaped it first (then `pid` is set to -1 by the test).
struct Spawned {
  pid_t pid = -1;
  Spawned() = default;
  explicit Spawned(const std::vector<std::string>& argv) {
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
    // The new program's command line shows once the kernel has set it up.
    for (int i = 0; i < 500 && system::testing::slurp("/proc/" + std::to_string(pid) + "/cmdline").empty();
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  Spawned(Spawned&& o) noexcept : pid(o.pid) { o.pid = -1; }
  Spawned& operator=(Spawned&&) = delete;
  // Exit status as waitpid gives it, waiting at most `limit`.
  std::optional<int> wait_status(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }
  ~Spawned() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

// A logging handler that keeps what it is given.
struct Collect : logging::Handler {
  std::vector<logging::LogRecord> records;
  void emit(const logging::LogRecord& r, const std::string&) override { records.push_back(r); }
};

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::set_config_console_sink([](int, std::string_view) {});
    static int n = 0;
    dir_ =
        fs::temp_directory_path() / ("vz_process_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    config::LoadSources sources;
    sources.packaged_text = std::string(config::packaged_config_text());
    sources.env = config::environment_from_map({});
    sources.working_dir = dir_;
    config::set_config(config::load_config(sources));
    config::config().set("data_directory", Value(dir_.string()));
    set_debug_print(false);
    logger_ = logging::get_logger("process_test_" + std::to_string(n));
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
  void set_debug_print(bool on) {
    settings_.reset();
    logging::LoggingSettings s;
    s.data_directory = dir_.string();
    s.cpu_sockets = 1;
    s.debug_print = on;
    settings_ = std::make_unique<logging::ScopedLoggingSettings>(s);
  }
  std::vector<std::string> messages(int level) const {
    std::vector<std::string> m;
    for (const auto& r : sink_->records) {
      if (r.levelno == level) m.push_back(r.message);
    }
    return m;
  }

  fs::path dir_;
  std::shared_ptr<logging::Logger> logger_;
  std::shared_ptr<Collect> sink_;
  std::unique_ptr<logging::ScopedLoggingSettings> settings_;
};

// Whether `pid` names a live process (not a zombie).
inline bool alive(pid_t pid) {
  const auto text = system::testing::slurp("/proc/" + std::to_string(pid) + "/stat");
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace vennelcore::process::testing
