// The driver, persistence, OpenCL and CUDA checks against stand-in tools.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/gpu/fake_backend.h"
#include "vennelcore/host/cuda_check.h"
#include "vennelcore/host/gpu_checks.h"
#include "vennelcore/host/host_facts.h"
#include "vennelcore/host/host_test_util.h"

namespace vennelcore::host {
namespace {

using testing::HostTest;

// True only for an ExitRequest with code -1. A normal return or another exit code gives false, and
// an exception of another type passes through and fails the test.
bool exits(const std::function<void()>& f) {
  try {
    f();
  } catch (const ExitRequest& e) {
    return e.code() == -1;
  }
  return false;
}

TEST_F(HostTest, NvidiaSmiWorkingTellsSuccessMismatchAndAbsence) {
  setenv("PATH", (dir_ / "nothing").c_str(), 1);
  // The second argument asks for the process to end on a mismatch. An absent tool is not a
  // mismatch, so even with true the call returns a status and logs nothing.
  SmiStatus s = nvidia_smi_working(logger_, true);
  EXPECT_FALSE(s.got_nvidia_smi);
  EXPECT_FALSE(s.mismatch);
  EXPECT_NE(s.err.find("No such file"), std::string::npos);
  EXPECT_TRUE(kept_->lines.empty());

  fake_program("nvidia-smi", "printf 'a\\nb\\nc\\n'");
  s = nvidia_smi_working(logger_);
  EXPECT_TRUE(s.got_nvidia_smi);
  // The output is split at each newline, so the one at its end leaves an empty fourth line.
  EXPECT_EQ(kept(logging::log_levels::INFO), (std::vector<std::string>{"a", "b", "c", ""}));
  kept_->lines.clear();
  // With the third argument false the tool's output is not logged, even on success.
  nvidia_smi_working(logger_, false, false);
  EXPECT_TRUE(kept_->lines.empty());

  fake_program("nvidia-smi", "echo 'Failed to initialize NVML: Driver/library version mismatch'; exit 9");
  s = nvidia_smi_working(logger_);
  EXPECT_TRUE(s.mismatch);
  EXPECT_EQ(s.err, "Failed to initialize NVML: Driver/library version mismatch\n");
  EXPECT_EQ(kept(logging::log_levels::ERROR),
            std::vector<std::string>{
                "It appears that NVIDIA drivers were recently updated. Please restart the system."});
  set("num_gpus_per_experiment", Value(-1));
  set("num_gpus_per_model", Value(1));
  // A mismatch ends the process only when asked to and when GPUs are configured. With
  // num_gpus_per_model at 0, the same call below returns the status instead.
  EXPECT_TRUE(exits([&] { nvidia_smi_working(logger_, true); }));
  set("num_gpus_per_model", Value(0));
  EXPECT_TRUE(nvidia_smi_working(logger_, true).mismatch);

  kept_->lines.clear();
  fake_program("nvidia-smi", "echo other failure; exit 3");
  s = nvidia_smi_working(logger_, true);
  // A failure without the mismatch text is left to the caller: err carries it, but nothing is
  // logged and the process goes on even with true.
  EXPECT_FALSE(s.mismatch);
  EXPECT_EQ(s.err, "other failure\n");
  EXPECT_TRUE(kept_->lines.empty());
  // A tool that hangs (a wedged driver) is given up after the limit: the
  // check comes back, nothing is logged.
  fake_program("nvidia-smi", "exec /bin/sleep 30");
  s = nvidia_smi_working(logger_, true, true, 0.2);
  EXPECT_FALSE(s.got_nvidia_smi);
  EXPECT_EQ(s.err, "nvidia-smi did not finish within 0.2 seconds");
  EXPECT_TRUE(kept_->lines.empty());
}

TEST_F(HostTest, ClinfoMustShowExactlyOneNvidiaCudaPlatform) {
  struct Case {
    const char* output;  // null: no clinfo
    bool ends;
    const char* error;
  } cases[] = {
      {.output = nullptr,
       .ends = true,
       .error =
           "No clinfo found in path. Please install it with 'apt-get install clinfo' or 'yum install opencl-headers' or similarly."},
      {.output = "Number of platforms   1\\n  Platform Name   NVIDIA CUDA\\n",
       .ends = false,
       .error = nullptr},
      {.output = "Number of platforms   2\\nNVIDIA CUDA\\n",
       .ends = true,
       .error =
           "Must have exactly one OpenCL platform 'NVIDIA CUDA', but got:\n0\n\nPlease uninstall all but 'NVIDIA CUDA' platform."},
      {.output = "Number of platforms   1\\nPlatform Name   Intel\\n",
       .ends = true,
       .error =
           "Must have exactly one OpenCL platform 'NVIDIA CUDA', but got:\n-1\n\nPlease uninstall all but 'NVIDIA CUDA' platform."},
  };
  for (const auto& c : cases) {
    kept_->lines.clear();
    if (c.output) {
      fake_program("clinfo", std::string("printf '") + c.output + "'");
    } else {
      // The case without clinfo points PATH at a directory that was not made. It runs first, and
      // fake_program makes the name known again for the cases after it.
      setenv("PATH", (dir_ / "nothing").c_str(), 1);
    }
    EXPECT_EQ(exits([&] { check_clinfo(logger_); }), c.ends) << (c.output ? c.output : "none");
    if (c.error) {
      EXPECT_EQ(kept(logging::log_levels::ERROR),
                (std::vector<std::string>{"     - OpenCL: FAILED                                        ",
                                          c.error}));
    } else {
      EXPECT_TRUE(kept(logging::log_levels::ERROR).empty());
    }
  }
  fake_program("clinfo", "printf ''");
  // Empty output is not a wrong platform count but text that cannot be read, so it raises
  // ValueError and not the request to exit. The output was logged before that, as a list of one
  // empty line.
  EXPECT_THROW(check_clinfo(logger_), ValueError);
  EXPECT_EQ(kept(logging::log_levels::INFO).back(), "['']");
  fake_program("clinfo", "exit 2");
  // A clinfo that runs and fails is again a different error from one that is not installed.
  EXPECT_THROW(check_clinfo(logger_), OSError);
}

TEST_F(HostTest, PersistenceIsRequiredOutsideContainers) {
  std::ofstream(dir_ / "gpus.json") << R"({"gpus": [{"persistence": true}, {"persistence": false}]})";
  InitOptions o;
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir_.string() + "/"}};
  o.use_redis = false;
  // The fake backend takes its answers from gpus.json. Rewriting that file further down changes
  // what the check sees without another init.
  o.gpu_backend = std::make_shared<gpu::FakeGpuBackend>(dir_ / "gpus.json");
  init(o);
  set("num_gpus_per_experiment", Value(0));
  check_gpu_persistence(logger_);  // no GPU for experiments: nothing asked
  EXPECT_TRUE(kept_->lines.empty());
  set("num_gpus_per_experiment", Value(1));
  // With one GPU per experiment only the first is looked at, so the second one's missing
  // persistence does no harm. With -1 the second counts too, and the check ends the process.
  check_gpu_persistence(logger_);  // the first GPU has it
  set("num_gpus_per_experiment", Value(-1));
  // Containers are exempt from the requirement, so the exits expected below would not happen
  // inside one.
  ASSERT_FALSE(is_in_docker());
  EXPECT_TRUE(exits([&] { check_gpu_persistence(logger_); }));
  EXPECT_EQ(kept(logging::log_levels::ERROR),
            (std::vector<std::string>{"     - GPU(s): FAILED                                        ",
                                      "Please enable NVIDIA persistence mode: 'sudo nvidia-smi -pm 1'."}));
  std::ofstream(dir_ / "gpus.json", std::ios::trunc) << R"({"fail": {"query": "NVML could not start"}})";
  // A query that fails is treated like missing persistence: the process ends.
  EXPECT_TRUE(exits([&] { check_gpu_persistence(logger_); }));
  // The backend is shared by the whole process, so it is cleared to keep later tests from reading
  // this one's file.
  gpu::set_gpu_backend(nullptr);
}

TEST_F(HostTest, CudaVersionsFromTheLibraryCacheAndTheFallbackFiles) {
  // A listing line that is no text does not matter when no query prints it.
  fake_program("ldconfig",
               "echo '/usr/local/cuda/lib64:'; printf '\\tlibodd\\377.so.1 -> libodd.so.1\\n';"
               " echo '\tlibcudart.so.9.0 -> libcudart.so.9.0.176'; echo '\tlibcudnn.so.7 -> libcudnn.so.7.2.1'");
  // Versions come from the names that the listing's links point to: libcudart.so.9.0.176 gives the
  // full text 9.0.176 and the number 9.0.
  CudaVersions v = check_cuda_version(logger_);
  EXPECT_EQ(v.cuda_version, 9.0);
  EXPECT_EQ(v.full_cuda_version, "9.0.176");
  EXPECT_EQ(v.cudnn_version, "7.2.1");
  // The needs are inclusive: 9.0 and 7.2.1 are exactly the lowest versions accepted.
  EXPECT_FALSE(v.cmismatch || v.cuda_mismatch || v.cudnn_mismatch);
  EXPECT_EQ(kept(logging::log_levels::INFO),
            (std::vector<std::string>{"CUDA version detected: 9.0.176 . Need: >= 9.0",
                                      "CuDNN version detected: 7.2.1 .  Need: >= 7.2.1"}));

  // Both 7.1 and 7.3 lack a third number. The second number of 7.1 is already too low, so it
  // mismatches quietly, while 7.3 is not settled by its second and logs an error. 8.0.5 counts as
  // a mismatch as well.
  const struct {
    const char* cudnn;
    bool mismatch;
    bool error;
  } cudnn_cases[] = {{.cudnn = "7.3.0", .mismatch = false, .error = false},
                     {.cudnn = "7.2.0", .mismatch = true, .error = false},
                     {.cudnn = "8.0.5", .mismatch = true, .error = false},
                     {.cudnn = "7.1", .mismatch = true, .error = false},
                     {.cudnn = "7.3", .mismatch = true, .error = true}};
  for (const auto& c : cudnn_cases) {
    kept_->lines.clear();
    fake_program(
        "ldconfig",
        std::string(
            "echo '\tlibcudart.so.10.1 -> libcudart.so.10.1.105'; echo '\tlibcudnn.so.7 -> libcudnn.so.") +
            c.cudnn + "'");
    v = check_cuda_version(logger_);
    EXPECT_EQ(v.cudnn_mismatch, c.mismatch) << c.cudnn;
    // The listing gives CUDA 10.1, which must be compared as a number: as text, "10.1" would sort
    // below "9.0".
    EXPECT_FALSE(v.cuda_mismatch) << c.cudnn;
    EXPECT_EQ(kept(logging::log_levels::ERROR).size(), c.error ? 1u : 0u) << c.cudnn;
  }

  // Nothing in the cache: version.txt and the library's strings.
  kept_->lines.clear();
  // The listing names neither library, which sends the check to the files under CUDA_HOME.
  fake_program("ldconfig", "echo '/usr/lib:'");
  std::filesystem::create_directories(dir_ / "cuda" / "lib64");
  std::ofstream(dir_ / "cuda" / "version.txt") << "CUDA Version 8.0.61\n";
  // The file is no real library, only bytes with a version string among them. The first literal is
  // split because the E of ELF is a hex digit and would be read as part of \x7f. The zero bytes
  // end the printable run, and 7_6_5 is reported as 7.6.5.
  std::ofstream(dir_ / "cuda" / "lib64" / "libcudnn.so", std::ios::binary)
      << std::string(
             "\x7f"
             "ELF\x01\x02",
             6)
      << "cudnn_version_7_6_5" << std::string(3, '\0');
  setenv("CUDA_HOME", (dir_ / "cuda").c_str(), 1);
  v = check_cuda_version(logger_, true);
  EXPECT_EQ(v.cuda_version, 8.0);
  EXPECT_EQ(v.full_cuda_version, "8.0.61");
  // The version found in the library's strings keeps its line break, unlike the one from the
  // library cache.
  EXPECT_EQ(v.cudnn_version, "7.6.5\n");
  EXPECT_TRUE(v.cuda_mismatch);
  EXPECT_TRUE(kept(logging::log_levels::ERROR).empty()) << "a version below the need is no failure";

  setenv("CUDA_HOME", (dir_ / "none").c_str(), 1);
  kept_->lines.clear();
  v = check_cuda_version(logger_, true);
  // With neither source the versions fall back to zeros and the three mismatch flags are set. The
  // log says None at INFO level, so a host without CUDA gets no error.
  EXPECT_EQ(v.cuda_version, 0.0);
  EXPECT_EQ(v.full_cuda_version, "0.0.0");
  EXPECT_EQ(v.cudnn_version, "0.0.0");
  EXPECT_TRUE(v.cmismatch && v.cuda_mismatch && v.cudnn_mismatch);
  EXPECT_EQ(kept(logging::log_levels::INFO),
            (std::vector<std::string>{"CUDA version detected: None . Need: >= 9.0",
                                      "CuDNN version detected: None .  Need: >= 7.2.1"}));
  EXPECT_TRUE(kept(logging::log_levels::ERROR).empty());

  // Only version.txt's first line counts, blank or not.
  std::ofstream(dir_ / "cuda" / "version.txt", std::ios::trunc) << "\nCUDA Version 8.0.61\n";
  setenv("CUDA_HOME", (dir_ / "cuda").c_str(), 1);
  v = check_cuda_version(logger_);
  // The first line is blank, so the version on the second is not looked for further.
  EXPECT_EQ(v.cuda_version, 0.0);
  EXPECT_EQ(v.full_cuda_version, "0.0.0");

  // A query that prints bytes that are no text fails the check.
  fake_program("ldconfig", "printf '\\tlibcudart.so.9.0 -> libcudart.so.9.0.\\377\\n'");
  kept_->lines.clear();
  v = check_cuda_version(logger_);
  EXPECT_EQ(v.full_cuda_version, "0.0.0");
  // The byte 0xFF cannot occur in UTF-8. The failure comes before either version line is logged,
  // so the error stands alone.
  EXPECT_TRUE(kept(logging::log_levels::INFO).empty());
  ASSERT_EQ(kept(logging::log_levels::ERROR).size(), 1u);
  // Finding the prefix at position 0 tests how the message starts and leaves the cause after it
  // open.
  EXPECT_EQ(kept(logging::log_levels::ERROR)[0].rfind("Unable to confirm cuda version: ", 0), 0u);

  // A number that is not one: the error line, and with GPUs configured the end.
  fake_program("ldconfig", "echo '\tlibcudart.so.x.y -> libcudart.so.x.y.z'");
  set("num_gpus_per_experiment", Value(-1));
  set("num_gpus_per_model", Value(1));
  EXPECT_TRUE(exits([&] { check_cuda_version(logger_, true); }));
  set("num_gpus_per_model", Value(0));
  kept_->lines.clear();
  v = check_cuda_version(logger_, true);
  EXPECT_EQ(v.cuda_version, 0.0);
  ASSERT_EQ(kept(logging::log_levels::ERROR).size(), 1u);
  EXPECT_EQ(kept(logging::log_levels::ERROR)[0].rfind("Unable to confirm cuda version: ", 0), 0u);
  // The environment outlives the test, and a CUDA_HOME left set would steer later checks to this
  // test's directory.
  unsetenv("CUDA_HOME");
}

}  // namespace
}  // namespace vennelcore::host
