/*
 * Gives each test a started engine over its own temporary directory. SetUp silences the
 * configuration's console sink, runs init against that directory without Redis, and attaches a
 * KeptLines handler to a new logger. Tests then change settings, put a script in place of a
 * program, and read back what was logged through kept(). TearDown puts back PATH and the console
 * sink and deletes the directory.
 */
#pragma once
// The host tests' fixture: the engine started on a fresh data directory, and
// a logger that keeps what it is given.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/init.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::host::testing {

class KeptLines final : public logging::Handler {
 public:
  std::vector<std::pair<int, std::string>> lines;

 protected:
  void emit(const logging::LogRecord& r, const std::string&) override {
    lines.emplace_back(r.levelno, r.message);
  }
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so it needs this writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vz_host_XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    config::set_config_console_sink([](int, std::string_view) {});
    InitOptions o;
    o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir_.string() + "/"}};
    o.working_dir = dir_;
    o.use_redis = false;
    init(o);
    // The counter gives names such as vz.hosttest.1 and vz.hosttest.2, so tests in one process do
    // not share a logger name.
    static int n = 0;
    logger_ = logging::get_logger("vz.hosttest." + std::to_string(++n));
    logger_->set_level(logging::log_levels::DEBUG);
    logger_->propagate = false;
    kept_ = std::make_shared<KeptLines>();
    logger_->add_handler(kept_);
    // Copied before fake_program can replace it; an unset PATH comes back as an empty one.
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    config::reset_config_console_sink();
    std::error_code ec;
    // With an error code passed in, a failed removal does not throw out of TearDown.
    std::filesystem::remove_all(dir_, ec);
  }
  void set(const char* key, Value v) const { config::config().set(key, std::move(v)); }
  // A program `name` in a directory of its own that runs `script`; PATH is
  // then that directory alone.
  void fake_program(const std::string& name, const std::string& script) {
    const auto bin = dir_ / "bin";
    std::filesystem::create_directories(bin);
    // With PATH reduced to this directory, the script must name outside programs by full path.
    std::ofstream(bin / name) << "#!/bin/sh\n" << script << "\n";
    std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
    setenv("PATH", bin.c_str(), 1);
  }
  std::vector<std::string> kept(int level) const {
    std::vector<std::string> out;
    // The level must be equal; higher levels are not included.
    for (const auto& [l, m] : kept_->lines)
      if (l == level) out.push_back(m);
    return out;
  }

  std::filesystem::path dir_;
  std::shared_ptr<logging::Logger> logger_;
  std::shared_ptr<KeptLines> kept_;
  std::string old_path_;
};

}  // namespace vennelcore::host::testing
