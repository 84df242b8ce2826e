// GPU facts from the vendor tool's text, on canned output.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vennelcore/gpu/smi.h"

namespace vennelcore::gpu {
namespace {

TEST(GpuSmi, ListedGpusAreCountedWithoutNvmlFailures) {
  EXPECT_EQ(count_smi_gpu_lines("GPU 0: Tesla V100 (UUID: GPU-1)\nGPU 1: Tesla V100 (UUID: GPU-2)\n"), 2);
  // The failure line is not a GPU, so two lines count as 1.
  EXPECT_EQ(
      count_smi_gpu_lines("GPU 0: Tesla V100 (UUID: GPU-1)\nFailed to initialize NVML: Unknown Error\n"), 1);
  // A blank line between entries is counted, giving 3; the final newline adds nothing.
  EXPECT_EQ(count_smi_gpu_lines("GPU 0: A\n\nGPU 1: B\n"), 3);
  EXPECT_EQ(count_smi_gpu_lines(""), 0);
}

TEST(GpuSmi, FrameBufferMemoryIsSummedUntilALineDoesNotParse) {
  const std::string two_blocks =
      "    FB Memory Usage\n        Total                             : 100 MiB\n"
      "        Used                              : 40 MiB\n        Free                              : 60 MiB\n"
      "    BAR1 Memory Usage\n        Total                             : 256 MiB\n"
      "    FB Memory Usage\n        Total                             : 200 MiB\n"
      "        Used                              : N/A\n        Free                              : 7 MiB\n";
  const GpuMemory m = parse_fb_memory(two_blocks);
  // Totals add up to 100 + 200 = 300 MiB; the 256 MiB of the BAR1 block stay out.
  EXPECT_EQ(m.total, 300 * 1048576LL);
  // "N/A" ends the parse: the used sum stays at 40, and the 7 MiB free after it is never added,
  // leaving 60.
  EXPECT_EQ(m.used, 40 * 1048576LL);
  EXPECT_EQ(m.free, 60 * 1048576LL);
  const GpuMemory none = parse_fb_memory("Driver Version : 535\n");
  EXPECT_EQ(none.total + none.used + none.free, 0);
}

TEST(GpuSmi, VisibleDevicesLimitTheListedCount) {
  unsetenv("CUDA_VISIBLE_DEVICES");
  EXPECT_EQ(cuda_vis_check(4).first, 4);
  setenv("CUDA_VISIBLE_DEVICES", "2,0", 1);
  // The ids keep the order of the variable, not numeric order.
  EXPECT_EQ(cuda_vis_check(4), (std::pair<int, std::vector<int>>{2, {2, 0}}));
  // Set but empty hides all GPUs, whereas unset shows all 4.
  setenv("CUDA_VISIBLE_DEVICES", "", 1);
  EXPECT_EQ(cuda_vis_check(4).first, 0);
  setenv("CUDA_VISIBLE_DEVICES", "1,9,2", 1);
  // Id 9 does not exist among 4 GPUs and ends the list, so the valid 2 after it is not counted.
  EXPECT_EQ(cuda_vis_check(4).first, 1);
  unsetenv("CUDA_VISIBLE_DEVICES");
  // No tool on this host: no GPUs, no memory; the architecture is uname's.
  EXPECT_EQ(get_ngpus_vis(), 0);
  EXPECT_NE(get_arch(), "");
}

// A stand-in nvidia-smi on PATH that ends with the status in SMI_STATUS.
TEST(GpuSmi, TheToolsStatusDecidesTheCountButNotTheMemorySums) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vz_smi_XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(tmpl.data());
  const std::filesystem::path tool = dir / "nvidia-smi";
  // With -L the script lists two GPUs, otherwise it prints one memory block after a byte that is
  // not valid UTF-8. The temporary stream closes at the end of this statement, so the file is
  // complete before it is run.
  std::ofstream(tool) << "#!/bin/sh\n"
                         "if [ \"$1\" = -L ]; then printf 'GPU 0: A\\nGPU 1: B\\n'; exit $SMI_STATUS; fi\n"
                         "printf 'Driver \\377\\n    FB Memory Usage\\n        Total : 100 MiB\\n"
                         "        Used : 40 MiB\\n        Free : 60 MiB\\n'\n"
                         "exit $SMI_STATUS\n";
  ::chmod(tool.c_str(), 0755);
  // Copied into a string because setenv may invalidate the pointer from getenv.
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
  unsetenv("CUDA_VISIBLE_DEVICES");
  for (const char* status : {"0", "1"}) {
    SCOPED_TRACE(status);
    setenv("SMI_STATUS", status, 1);
    // Status 1 discards the two listed GPUs, while the memory sums below are the same for both
    // statuses.
    EXPECT_EQ(get_ngpus_vis(), std::string(status) == "0" ? 2 : 0);
    // Bytes that are no text outside the memory blocks do not matter.
    const GpuMemory m = get_mem_gpus();
    EXPECT_EQ(m.total, 100 * 1048576LL);
    EXPECT_EQ(m.used, 40 * 1048576LL);
    EXPECT_EQ(m.free, 60 * 1048576LL);
  }
  setenv("PATH", old_path.c_str(), 1);
  unsetenv("SMI_STATUS");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace vennelcore::gpu
