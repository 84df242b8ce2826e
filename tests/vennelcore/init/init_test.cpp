/*
 * Exercises start-up: each fixture test builds InitOptions through the fixture's options(), calls
 * init(), and compares the frozen load_time() snapshot with the live config::config(). Several
 * tests change settings after init() to separate values fixed at start-up from those read again
 * later, such as the logging settings and the disk column. The configuration and snapshot are
 * reached through global accessors, so a test calls init() before it reads either. The last part
 * runs the built vennel program through a shell and checks its exit code and printed text.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "test_paths.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/init.h"
#include "vennelcore/init/init_test_util.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/logging/resources.h"
#include "vennelcore/logging/settings.h"

namespace vennelcore {
namespace {

// The two devices differ only in used memory, so a sum can be told from a single device's value:
// the totals add up to twice 16160 MiB, the used bytes to 1 MiB plus 0. The LL suffix matters
// because 16160 << 20 does not fit a 32-bit int.
class FakeGpus final : public gpu::GpuBackend {
 public:
  std::string name() const override { return "fake"; }
  int visible_count() const override { return 2; }
  std::vector<gpu::GpuDevice> devices() const override {
    return {{0, "A", 16160LL << 20, 1LL << 20}, {1, "B", 16160LL << 20, 0}};
  }
};

using testing::InitTest;

TEST_F(InitTest, SnapshotTakesTheValuesOfThatMoment) {
  InitOptions o = options({{"TORVANE_LOG_LEVEL", "2"}, {"TORVANE_TRANSFORMER_PRECISION", "float64"}});
  // The fixture's TearDown sets the GPU backend to null again, so this fake does not carry over
  // into later tests.
  o.gpu_backend = std::make_shared<FakeGpus>();
  init(o);
  const LoadTimeSnapshot& s = load_time();
  EXPECT_EQ(s.log_level, 2);
  EXPECT_EQ(s.dtype_global, "float64");
  EXPECT_EQ(s.ngpus_vis, 2);
  EXPECT_EQ(s.totalmem_gpus, 2 * (16160LL << 20));
  EXPECT_EQ(s.usedmem_gpus, 1LL << 20);
  // A trailing "/" gives the same paths.
  EXPECT_EQ(s.gpu_usage_file, dir_.string() + "/gpu.usage.lock");
  EXPECT_EQ(s.lock_file, dir_.string() + "/gpu.lock");
  EXPECT_EQ(s.dt_strategy, "auto");
  EXPECT_EQ(s.allowed_boosters.size(), 7u);
  // The snapshot only names the usage file; start-up must not create it.
  EXPECT_FALSE(std::filesystem::exists(s.gpu_usage_file));
  EXPECT_GE(s.cpu_sockets_value, 1);

  // From here the live configuration and the snapshot disagree, and the snapshot must keep the old
  // values, including the trailing "/" that options() put on the data directory.
  config::config().set("log_level", Value(0));
  config::config().set("data_directory", Value("/elsewhere"));
  EXPECT_EQ(load_time().log_level, 2);
  EXPECT_EQ(load_time().temporary_files_path, dir_.string() + "/");
}

// The info helper's gate is the level of start-up: a later change of the
// setting does not reach it, an explicit level does.
TEST_F(InitTest, InfoLinesFollowTheLevelOfStartUp) {
  init(options({{"TORVANE_LOG_LEVEL", "0"}}));
  config::config().set("log_level", Value(1));
  ::testing::internal::CaptureStdout();
  logging::loggerinfo(nullptr, "left out");
  logging::loggerinfo_at(1, nullptr, "passed on");
  const std::string shown = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown.find("left out"), std::string::npos) << shown;
  EXPECT_NE(shown.find("passed on"), std::string::npos) << shown;
}

// The logging settings follow each change of the configuration, read once
// per configuration.
TEST_F(InitTest, LoggingSettingsFollowTheConfiguration) {
  init(options({{"TORVANE_LOG_LEVEL", "2"}}));
  EXPECT_EQ(logging::logging_settings()->log_level, 2);
  config::config().set("log_level", Value(0));
  config::config().set("enable_funnel", Value(false));
  EXPECT_EQ(logging::logging_settings()->log_level, 0);
  EXPECT_FALSE(logging::logging_settings()->enable_funnel);
  config::config().set("log_level", Value(1));
  config::config().set("redis_ip", Value("10.1.2.3"));
  // Two settings changed since the last read, and one read must show both, along with the
  // enable_funnel value set earlier.
  const auto read = logging::logging_settings();
  EXPECT_EQ(read->log_level, 1);
  EXPECT_EQ(read->redis_ip, "10.1.2.3");
  EXPECT_FALSE(read->enable_funnel);
  EXPECT_EQ(logging::logging_settings()->redis_ip, "10.1.2.3");
}

// The "D:" column measures the folder the setting names when the line is
// stamped; the log files stay in the data directory of start-up.
TEST_F(InitTest, DiskColumnFollowsTheDataDirectorySetting) {
  init(options());
  const auto disk_now = [] {
    logging::LogRecord r;
    logging::MemoryPIDLogger(false).filter(r);
    return r.disk;
  };
  EXPECT_NE(disk_now(), "0B");
  // This folder is never created, so there is nothing to measure and the column falls to "0B".
  config::config().set("data_directory", Value((dir_ / "not_there").string()));
  EXPECT_EQ(disk_now(), "0B");
  EXPECT_EQ(logging::logging_settings()->data_directory, load_time().temporary_files_path);
}

// The experiment driver's defaults and the scoring server's lock are fixed
// at start-up: the data directory joined, not normalised, onto the working
// directory of that moment, and the two settings as they were.
TEST_F(InitTest, DriverDefaultsAndServerLockAreFixedAtStartUp) {
  namespace fs = std::filesystem;
  // The working directory belongs to the whole process. The destructor puts it back even when a
  // check returns early, and before TearDown removes dir_.
  struct RestoreWorkingDir {
    fs::path was = fs::current_path();
    ~RestoreWorkingDir() { fs::current_path(was); }
  } restore;
  fs::current_path(dir_);
  // Read back instead of using dir_, because the system reports the resolved path, which differs
  // when the temporary directory is reached through a symlink.
  const fs::path here = fs::current_path();
  const std::string absolute = (dir_ / "abs").string();
  const struct {
    std::string data_directory;
    std::string base;
  } cases[] = {{.data_directory = "data", .base = (here / "data").string()},
               {.data_directory = "./data", .base = here.string() + "/./data"},
               {.data_directory = absolute, .base = absolute}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_directory);
    // options() adds its own data directory with emplace, which leaves an existing key alone, so
    // the case's value wins.
    init(options(
        {{"TORVANE_DATA_DIRECTORY", c.data_directory}, {"TORVANE_MAKE_PYTHON_SCORING_PIPELINE", "true"}}));
    const auto check = [&] {
      EXPECT_EQ(load_time().rundriver_tmp_dir_base, c.base);
      // The lock path is expected from the setting alone, while the base above also takes in the
      // working directory.
      EXPECT_EQ(load_time().server_lockfile, config::join_data_path(c.data_directory, "scoring_server.lock"));
      EXPECT_EQ(load_time().make_python_scoring_pipeline, Value(true));
      EXPECT_EQ(load_time().make_vexo_scoring_pipeline, Value(false));
    };
    check();
    config::config().set("make_python_scoring_pipeline", Value(false));
    config::config().set("make_vexo_scoring_pipeline", Value(true));
    config::config().set("data_directory", Value("/elsewhere"));
    fs::current_path(restore.was);
    check();
    // The next case must start up in the directory that `here` names, since its expected base was
    // built from it.
    fs::current_path(dir_);
  }
}

TEST_F(InitTest, NullBackendMeansNoGpus) {
  init(options());
  EXPECT_EQ(load_time().ngpus_vis, 0);
  EXPECT_EQ(load_time().totalmem_gpus, 0);
  EXPECT_EQ(load_time().dtype_global, "float32");
}

TEST_F(InitTest, FailedStartUpKeepsThePreviousState) {
  init(options());
  EXPECT_THROW(init(options({{"TORVANE_CONFIG_FILE", "/nonexistent"}})), ValueError);
  EXPECT_TRUE(config::config().contains("log_level"));
  EXPECT_EQ(join_data_path("a", "b"), "a/b");
  EXPECT_EQ(join_data_path("a/", "b"), "a/b");
}

// The `vennel config` program, when it has been built.
std::pair<int, std::string> run_vennel(const std::string& env_prefix) {
  const std::string binary = std::string(VENNEL_BINARY_DIR) + "/vennel";
  // popen reads only standard output, so 2>&1 is what brings error messages into the returned
  // text. The assignments in env_prefix apply to this one command.
  const std::string cmd = "cd / && " + env_prefix + " " + binary + " config 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 4096> buf{};
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  // release() gives up ownership first, so the pipe is closed once and its status kept; the
  // deleter covers an exception during reading.
  const int status = pclose(pipe.release());
  return {WEXITSTATUS(status), out};
}

TEST(VennelConfigCommand, ListsSettingsWithTheirMarks) {
  if (!std::filesystem::exists(std::string(VENNEL_BINARY_DIR) + "/vennel"))
    GTEST_SKIP() << "vennel not built";
  auto [code, out] = run_vennel("TORVANE_DATA_DIRECTORY=/tmp TORVANE_LOG_LEVEL=2");
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("Torvane Config Settings\n"), std::string::npos);
  EXPECT_NE(out.find("log_level" + std::string(50, ' ')), std::string::npos);
  EXPECT_NE(out.find("*: 2 \n"), std::string::npos);
  auto [bad_code, bad_out] = run_vennel("TORVANE_CONFIG_FILE=/nonexistent");
  EXPECT_NE(bad_code, 0);
  EXPECT_NE(bad_out.find(
                "Unable to locate config file /nonexistent specified in env variable TORVANE_CONFIG_FILE."),
            std::string::npos)
      << bad_out;
}

}  // namespace
}  // namespace vennelcore
