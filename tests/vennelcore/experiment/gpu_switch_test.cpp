// How a run settles whether it uses GPUs: the caller's switch (any truth
// value), then the data summary's probe of the visible GPUs and the vendor's
// tool; and the hanging-thread monitor's start and stop around a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/config/load_time.h"
#include "vennelcore/experiment/driver/hooks.h"
#include "vennelcore/experiment/driver/rundriver.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/one_iteration_search.h"
#include "vennelcore/experiment/warning_task.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::experiment {
namespace {

namespace fs = std::filesystem;

using testing::WarningTask;

// What the search saw of the GPU environment while the run was under way.
struct Seen {
  bool disable_gpus = false;
  std::optional<std::string> cvd;
  Value per_experiment, per_model;
};

class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

class GpuSwitch : public testing::EngineTest {
 protected:
  void SetUp() override {
    testing::EngineTest::SetUp();
    set("disk_limit_gb", Value(0));
    set("num_gpus_per_experiment", Value(2));
    set("num_gpus_per_model", Value(1));
    saved_load_time_ = config::load_time();
    fs::create_directories(dir_ / "bin");
    std::string rows = "a,b,y\n";
    for (int i = 0; i < 40; ++i)
      rows += std::to_string(i * 37 % 101) + "," + std::string(1, static_cast<char>('p' + i % 3)) + "," +
              (i * 37 % 101 > 50 ? "yes" : "no") + "\n";
    std::ofstream(path("train.csv")) << rows;
  }
  void TearDown() override {
    set_driver_hooks({});
    config::set_load_time(saved_load_time_);
    testing::EngineTest::TearDown();
  }
  void visible_gpus(int n) {
    auto s = config::load_time();
    s.ngpus_vis = n;
    config::set_load_time(s);
  }
  // A vendor tool on the search path that prints `out` and exits with `rc`.
  void smi(const std::string& out, int rc) {
    const fs::path p = dir_ / "bin" / "nvidia-smi";
    std::ofstream(p) << "#!/bin/sh\necho '" + out + "'\nexit " + std::to_string(rc) + "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  // One run; returns what the search saw and the experiment log.
  Seen run(const std::string& id, const Value& disable_gpus, std::shared_ptr<RundriverTask> task = nullptr) {
    Seen seen;
    set_driver_hooks({.make_search = [&](const EvolutionRequest& r) {
      seen.disable_gpus = r.disable_gpus;
      seen.cvd = env("CUDA_VISIBLE_DEVICES");
      seen.per_experiment = config::config().get("num_gpus_per_experiment");
      seen.per_model = config::config().get("num_gpus_per_model");
      return std::make_unique<testing::OneIterationSearch>();
    }});
    RundriverArgs a;
    a.task = std::move(task);
    a.experiment_id = id;
    a.experiment_id_extension = "";
    a.train_data = path("train.csv");
    a.target = "y";
    a.classification = true;
    a.seed = 1;
    a.min_rows = 10;
    a.tmp_dir_base = (dir_ / "data").string();
    a.disable_gpus = disable_gpus;
    do_rundriver(a);
    return seen;
  }
  std::string log(const std::string& id) const {
    return storage::read_file_bytes(
        (dir_ / ("vennel_experiment_" + id + ".log")).string());
  }
  config::LoadTimeSnapshot saved_load_time_;
};

// Any truth value switches GPUs off for the run: both counts 0 and no device
// visible to children; none and false values leave the environment alone.
// Either way the run ends with the caller's environment and settings.
TEST_F(GpuSwitch, AnyTruthValueDisablesGpusForTheRun) {
  EnvVar path_var("PATH", (dir_ / "bin").string() + ":" + env("PATH").value_or(""));
  EnvVar cvd("CUDA_VISIBLE_DEVICES", "3");
  smi("ok", 0);  // the tool answers, so the data summary keeps the caller's switch
  visible_gpus(2);
  struct Case {
    const char* id;
    Value disable_gpus;
    bool disabled;
  };
  const std::vector<Case> cases = {
      {"none", Value(), false},     {"false", Value(false), false}, {"zero", Value(0), false},
      {"empty", Value(""), false},  {"true", Value(true), true},    {"one", Value(1), true},
      {"text", Value("yes"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Seen seen = run(c.id, c.disable_gpus);
    EXPECT_EQ(seen.disable_gpus, c.disabled);
    EXPECT_EQ(seen.cvd, c.disabled ? "" : "3");
    EXPECT_EQ(seen.per_experiment.as_int(), c.disabled ? 0 : 2);
    EXPECT_EQ(seen.per_model.as_int(), c.disabled ? 0 : 1);
    EXPECT_EQ(env("CUDA_VISIBLE_DEVICES"), "3");
    EXPECT_EQ(config::config().get("num_gpus_per_experiment").as_int(), 2);
    EXPECT_EQ(config::config().get("num_gpus_per_model").as_int(), 1);
    // The GPU line is written only for a run that may use them.
    EXPECT_EQ(log(c.id).find("GPU(s): enabled") != std::string::npos, !c.disabled);
  }
}

// With nothing visible, a tool that does not answer switches GPUs off; a
// driver/library mismatch is also reported to the server. A tool that
// answers leaves the switch as it was.
TEST_F(GpuSwitch, DataSummaryProbesTheGpus) {
  EnvVar path_var("PATH", (dir_ / "bin").string() + ":" + env("PATH").value_or(""));
  const std::string none_visible =
      "GPU(s): None visible. If unexpected and running nvidia-docker, try: sudo systemctl start nvidia-docker.";
  const std::string reboot = " Check if NVIDIA drivers got updated on host - might require reboot.";
  visible_gpus(0);
  {
    SCOPED_TRACE("the tool fails");
    smi("NVML busy", 9);
    auto task = std::make_shared<WarningTask>();
    EXPECT_TRUE(run("fails", Value(), task).disable_gpus);
    const std::string l = log("fails");
    EXPECT_NE(l.find(none_visible), std::string::npos);
    EXPECT_EQ(l.find(reboot), std::string::npos);
    EXPECT_EQ(l.find("GPU(s): enabled"), std::string::npos);
    for (const auto& w : task->warnings) EXPECT_EQ(w.find("GPU(s)"), std::string::npos) << w;
  }
  {
    SCOPED_TRACE("a version mismatch");
    smi("Failed to initialize NVML: Driver/library version mismatch", 18);
    auto task = std::make_shared<WarningTask>();
    EXPECT_TRUE(run("mismatch", Value(), task).disable_gpus);
    EXPECT_NE(log("mismatch").find(none_visible + reboot), std::string::npos);
    EXPECT_NE(std::find(task->warnings.begin(), task->warnings.end(), none_visible + reboot),
              task->warnings.end());
  }
  {
    SCOPED_TRACE("the tool answers");
    smi("ok", 0);
    EXPECT_FALSE(run("answers", Value()).disable_gpus);
    const std::string l = log("answers");
    EXPECT_EQ(l.find("GPU(s): None visible"), std::string::npos);
    EXPECT_NE(l.find("GPU(s): enabled (up to 0 GPUs/model, default of 0 GPUs/model, starting gpu_id=0, 0 chosen "
                     "GPUs for experiment out of 0 visible GPUs and 0 allowed visible GPUs)."),
              std::string::npos)
        << l;
  }
  {
    SCOPED_TRACE("GPUs visible");
    visible_gpus(2);
    smi("NVML busy", 9);  // not asked while GPUs are visible
    EXPECT_FALSE(run("visible", Value()).disable_gpus);
    EXPECT_NE(log("visible").find("GPU(s): enabled (up to 1 GPUs/model, default of 1 GPUs/model, starting "
                                  "gpu_id=0, 2 chosen GPUs for experiment out of 2 visible GPUs and 2 allowed "
                                  "visible GPUs)."),
              std::string::npos)
        << log("visible");
  }
}

// The hanging-thread monitor runs only with DEBUGHANG, and a run with it
// ends as usual.
TEST_F(GpuSwitch, HangMonitorFollowsDebughang) {
  EnvVar hang("DEBUGHANG", "");
  run("hang", Value(true));
  EXPECT_TRUE(fs::exists(dir_ / "data" / "vennel_experiment_hang" / "FINISHED"));
  EXPECT_EQ(log("hang").find("hanging-thread monitor is not available"), std::string::npos);
}

}  // namespace
}  // namespace vennelcore::experiment
