// The start-up checks of memory, disk and Java, with their messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vennelcore/config/masking.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/host/checks.h"
#include "vennelcore/host/command.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/host/host_test_util.h"
#include "vennelcore/system/bytes2human.h"
#include "vennelcore/system/program_files.h"

namespace vennelcore::host {
namespace {

using testing::HostTest;

std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const RuntimeError& e) {
    return e.message();
  }
  return "";
}

TEST_F(HostTest, MemoryCheckComparesTheTotalWithTheLimit) {
  const double total = static_cast<double>(get_vm_available_and_total().second);
  set("memory_limit_gb", Value(total / 1073741824.0));
  EXPECT_EQ(failure_of(check_memory), "") << "exactly the limit passes";
  set("memory_limit_gb", Value(1e6));
  EXPECT_EQ(
      failure_of(check_memory),
      "Not enough system memory: Need at least 976.6TB, but detected " + system::bytes2human(total) +
          " (total virtual memory). Set TORVANE_MEMORY_LIMIT_GB environment variable or memory_limit_gb setting "
          "in config.toml to override.");
  set("memory_limit_gb", Value(0));
  if (const auto mode = get_proc_overcommit(); mode && !mode->empty() && mode->front() <= 1) {
    EXPECT_EQ(failure_of(check_memory), "");
  }
}

TEST_F(HostTest, DiskCheckLogsBothFiguresAndFailsBelowTheLimit) {
  set("disk_limit_gb", Value(0));
  check_disk();
  EXPECT_TRUE(kept_->lines.empty());
  check_disk(logger_);
  const auto d = diskinfo();
  EXPECT_EQ(kept(logging::log_levels::INFO),
            (std::vector<std::string>{
                "Size of file system containing temp dir: " + system::bytes2human(d.total_disk),
                "Available space on file system containing temp dir: " + system::bytes2human(d.avail_disk)}));
  set("disk_limit_gb", Value(1e9));
  EXPECT_EQ(
      failure_of([&] { check_disk(logger_); }),
      "Not enough disk space: Need at least 953.7PB, but detected " + system::bytes2human(d.avail_disk) +
          ". Set TORVANE_DISK_LIMIT_GB environment variable or disk_limit_gb setting in config.toml to override.");
  EXPECT_EQ(kept_->lines.size(), 4u) << "the lines come before the failure";
}

// A file system that cannot be measured shows 0B twice and passes, whatever
// the limit: a data directory not made yet (the check makes nothing) or one
// below a file.
TEST_F(HostTest, DiskCheckPassesAnUnmeasurableDataDirectoryAndMakesNothing) {
  std::ofstream(dir_ / "file") << "x";
  set("disk_limit_gb", Value(1e9));
  for (const std::filesystem::path& dir : {dir_ / "not" / "yet", dir_ / "file" / "sub"}) {
    kept_->lines.clear();
    set("data_directory", Value(dir.string()));
    EXPECT_EQ(failure_of([&] { check_disk(logger_); }), "") << dir;
    EXPECT_EQ(kept(logging::log_levels::INFO),
              (std::vector<std::string>{"Size of file system containing temp dir: 0B",
                                        "Available space on file system containing temp dir: 0B"}))
        << dir;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "not"));
}

// The stand-in "java" prints a banner for "-version" and answers the
// version check ("-jar" and the program's path, kept in a file) with a status.
TEST_F(HostTest, JavaCheckEndsTheProcessWithoutAnAcceptedRuntime) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(system::program_dir() / "resources" / kVersionCheckJar, ec)) {
    // A build without a Java compiler has no version check to run.
    fake_program("java", "true");
    EXPECT_THROW(check_java(logger_), FileNotFoundError);
    GTEST_SKIP() << "versionCheck.jar was not built";
  }
  const std::string asked = (dir_ / "asked").string();
  const auto java = [&](const char* banner, int check_status) {
    return std::string("if [ \"$1\" = -jar ]; then echo \"$2\" >'") + asked + "'; exit " +
           std::to_string(check_status) + "; fi\necho '" + banner + "' >&2";
  };
  struct Case {
    std::string script;  // empty: no java at all
    const char* error;   // empty: accepted
  } cases[] = {
      {.script = "", .error = "No java found in path."},
      {.script = "exit 3", .error = "No java found in path."},
      {.script = java("openjdk version \"17.0.2\"", 1),
       .error =
           "Wrong version of Java found. Must be Oracle Java 1.7 or 1.8, but found:\nopenjdk version \"17.0.2\"\n"},
      // The check decides, whatever the banner says.
      {.script = java("java version \"1.8.0_202\"", 1),
       .error = "Wrong version of Java found. Must be Oracle Java 1.7 or 1.8, but found:\njava version "
                "\"1.8.0_202\"\n"},
      {.script = java("openjdk version \"17.0.2\"", 0), .error = ""},
      // The options the runtime picked up from its environment show with
      // their secrets masked.
      {.script = java("Picked up JAVA_TOOL_OPTIONS: -Xmx1g -Dtrust.store.password=S3cret\nopenjdk 17", 1),
       .error = "Wrong version of Java found. Must be Oracle Java 1.7 or 1.8, but found:\nPicked up "
                "JAVA_TOOL_OPTIONS: -Xmx1g -Dtrust.store.password=**********\nopenjdk 17\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    kept_->lines.clear();
    std::filesystem::remove(asked);
    if (!c.script.empty()) {
      fake_program("java", c.script);
    } else {
      setenv("PATH", (dir_ / "empty").c_str(), 1);
    }
    if (!*c.error) {
      check_java(logger_);
      EXPECT_TRUE(kept(logging::log_levels::ERROR).empty());
    } else {
      try {
        check_java(logger_);
        ADD_FAILURE() << "accepted";
      } catch (const ExitRequest& e) {
        EXPECT_EQ(e.code(), -1);
      }
      EXPECT_EQ(kept(logging::log_levels::ERROR), std::vector<std::string>{c.error});
    }
    if (c.script.find("-jar") != std::string::npos) {
      std::ifstream in(asked);
      std::string path;
      std::getline(in, path);
      EXPECT_EQ(path, version_check_program().string());
    }
  }
  // The real runtime of the search path, when there is one, runs the real
  // check: it accepts only 1.7 and 1.8.
  setenv("PATH", old_path_.c_str(), 1);
  const ProgramRun banner = run_program({"java", "-version"}, {.timeout = 30, .capture_stderr = true});
  if (!banner.ok()) return;
  kept_->lines.clear();
  const bool old_java = banner.err.find("version \"1.7") != std::string::npos ||
                        banner.err.find("version \"1.8") != std::string::npos;
  try {
    check_java(logger_);
    EXPECT_TRUE(old_java) << banner.err;
  } catch (const ExitRequest&) {
    EXPECT_FALSE(old_java) << banner.err;
    EXPECT_EQ(kept(logging::log_levels::ERROR),
              std::vector<std::string>{"Wrong version of Java found. Must be Oracle Java 1.7 or 1.8, but found:\n" +
                                       config::mask_protected_settings(banner.err)});
  }
}

}  // namespace
}  // namespace vennelcore::host
