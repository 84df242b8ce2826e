// The NVIDIA management library on a host without it: no backend, no GPUs,
// and one debug line saying why.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "vennelcore/config/log_seam.h"
#include "vennelcore/gpu/nvml.h"
#include "vennelcore/gpu/smi.h"
#include "vennelcore/init.h"
#include "vennelcore/system/child_process_util.h"

extern char** environ;

namespace vennelcore::gpu {
namespace {

namespace st = vennelcore::system::testing;

bool nvml_present() {
  return try_load_nvml().backend != nullptr;
}

TEST(GpuNvml, ALibraryThatDoesNotLoadOrLacksTheEntryPointsGivesNoBackend) {
  const NvmlLoad absent = try_load_nvml("libvz-no-such-nvml.so.1");
  EXPECT_EQ(absent.backend, nullptr);
  EXPECT_NE(absent.why.find("libvz-no-such-nvml.so.1"), std::string::npos) << absent.why;
  // A library that loads but is not the management library.
  const NvmlLoad other = try_load_nvml("libz.so.1");
  EXPECT_EQ(other.backend, nullptr);
  EXPECT_EQ(other.why, "libz.so.1: undefined symbol: nvmlInit_v2");
}

// Run in a child, whose detection and log line are its own: start the engine
// as a program does, then ask for the line again.
TEST(GpuChildHelper, StartWithTheHostsBackend) {
  if (!st::child_dir()) GTEST_SKIP() << "runs only as a child of the test below";
  const std::filesystem::path dir = st::child_dir();
  config::set_config_console_sink([](int, std::string_view) {});
  InitOptions o;
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir.string()},
                                                     {"TORVANE_LOG_LEVEL", "2"}};
  o.working_dir = dir;
  o.use_redis = false;
  ::testing::internal::CaptureStdout();
  init(o);
  log_gpu_backend_choice();
  set_gpu_backend(detect_gpu_backend());
  log_gpu_backend_choice();
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::ofstream(dir / "out") << gpu_backend()->name() << " " << load_time().ngpus_vis << "\n" << out;
  st::signal_ready();
}

TEST(GpuNvml, WithoutTheLibraryTheHostHasNoGpusAndSaysSoOnce) {
  if (nvml_present()) GTEST_SKIP() << "this host has the NVIDIA management library";
  std::string tmpl = (std::filesystem::temp_directory_path() / "vz_nvml_XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(tmpl.data());
  {
    st::Child c = st::spawn_helper("GpuChildHelper.StartWithTheHostsBackend", dir);
    ASSERT_TRUE(c.wait_ready()) << st::slurp(c.stderr_path);
  }
  const std::string out = st::slurp(dir / "out");
  EXPECT_EQ(out.rfind("none 0\n", 0), 0u) << out;
  const std::string line = "No GPUs: the NVIDIA management library is not available (libnvidia-ml.so.1";
  const auto first = out.find(line);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find(line, first + 1), std::string::npos) << out;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vennelcore::gpu
