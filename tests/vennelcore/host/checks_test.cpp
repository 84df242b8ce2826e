// The start-up checks of memory, disk and Java, with their messages.
#include <gtest/gtest.h>

#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/host/checks.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/host/host_test_util.h"
#include "vennelcore/system/bytes2human.h"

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

TEST_F(HostTest, DiskCheckMeasuresAMissingDataDirectoryWhereItWillBeMadeAndMakesNothing) {
  const auto fresh = dir_ / "not" / "yet";
  set("data_directory", Value(fresh.string()));
  set("disk_limit_gb", Value(1e9));
  EXPECT_NE(failure_of([] { check_disk(); }).find("Not enough disk space"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "not"));
  // A path that cannot become a directory is a failure, not a pass.
  std::ofstream(dir_ / "file") << "x";
  set("data_directory", Value((dir_ / "file" / "sub").string()));
  set("disk_limit_gb", Value(0));
  EXPECT_NE(failure_of([] { check_disk(); }).find("Cannot measure the file system"), std::string::npos);
}

TEST_F(HostTest, JavaCheckEndsTheProcessWithoutAnAcceptedRuntime) {
  struct Case {
    const char* script;  // empty: no java at all
    const char* error;
  } cases[] = {
      {.script = "", .error = "No java found in path."},
      {.script = "exit 3", .error = "No java found in path."},
      {.script = "echo 'openjdk version \"17.0.2\"' >&2",
       .error =
           "Wrong version of Java found. Must be Oracle Java 1.7 or 1.8, but found:\nopenjdk version \"17.0.2\"\n"},
  };
  for (const auto& c : cases) {
    kept_->lines.clear();
    if (*c.script) {
      fake_program("java", c.script);
    } else {
      setenv("PATH", (dir_ / "empty").c_str(), 1);
    }
    try {
      check_java(logger_);
      ADD_FAILURE() << c.script;
    } catch (const ExitRequest& e) {
      EXPECT_EQ(e.code(), -1);
    }
    EXPECT_EQ(kept(logging::log_levels::ERROR), std::vector<std::string>{c.error}) << c.script;
  }
  fake_program("java", "echo 'java version \"1.8.0_202\"' >&2");
  check_java(logger_);
}

}  // namespace
}  // namespace vennelcore::host
