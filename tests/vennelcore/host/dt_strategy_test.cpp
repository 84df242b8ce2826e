// The frame writers' strategy from a trial frame file in the data directory.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framekit/file/frame_file.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/host/dt_strategy.h"
#include "vennelcore/host/host_test_util.h"
#include "vennelcore/init.h"

namespace {
// How many more maps of a trial file ("dts_...") fail, as a file system
// that cannot map it for a moment would make them fail.
std::atomic<int> g_failing_trial_maps{0};
}  // namespace

// This test program's own mmap: the frame reader maps the files it reads,
// and a trial file's first maps can be made to fail here.
extern "C" void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if (fd >= 0 && g_failing_trial_maps.load() > 0) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n > 0) {
      target[n] = '\0';
      if (std::strstr(target, "/dts_") != nullptr && g_failing_trial_maps.fetch_sub(1) > 0) {
        errno = ENOMEM;
        return MAP_FAILED;
      }
    }
  }
  return reinterpret_cast<void*>(::syscall(SYS_mmap, addr, length, prot, flags, fd, offset));
}

namespace vennelcore::host {
namespace {

using testing::HostTest;

class DtStrategyTest : public HostTest {
 protected:
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(DtStrategyTest, ALinuxDirectoryThatTakesTheTrialGetsAutoAndIsLeftAsItWas) {
  // A temporary that a killed writer left, and one of a live writer's look.
  const std::string dead = ".vntmp-4194999-3-0123abcd";
  std::ofstream(dir_ / dead) << "left";
  std::ofstream(dir_ / "keep.txt") << "kept";
  const auto before = entries();
  EXPECT_EQ(get_dt_strategy(dir_.string(), "Linux"), "auto");
  EXPECT_EQ(entries(), before) << "no trial file remains, nothing else was removed";
  // The trial spent no sweep: the next frame write clears the dead temporary.
  framekit::write_frame_file(framekit::Frame({{"a", framekit::Column::from_vector(std::vector<int>{1})}}),
                             dir_ / "next.jay");
  EXPECT_FALSE(std::filesystem::exists(dir_ / dead));
  // This host.
  EXPECT_EQ(get_dt_strategy(dir_.string()), "auto");
}

TEST_F(DtStrategyTest, OtherSystemsAndUnwritableDirectoriesGetWrite) {
  const auto before = entries();
  for (const char* system : {"Darwin", "Windows"}) EXPECT_EQ(get_dt_strategy(dir_.string(), system), "write");
  EXPECT_EQ(entries(), before) << "no trial is made off Linux";
  EXPECT_EQ(get_dt_strategy((dir_ / "absent").string(), "Linux"), "write");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "absent"));
}

// A trial file that cannot be read at once is read as every frame file is,
// with open_dt's trials: read at the second one it gives "auto", and under
// `hard_asserts` the one trial's failure gives "write". Start-up runs the
// trial under the settings it publishes, not those of the start before.
TEST_F(DtStrategyTest, TheTrialIsReadBackWithTheTrialsOfEveryFrameRead) {
  const auto before = entries();
  for (const bool hard : {false, true}) {
    set("hard_asserts", Value(hard));
    g_failing_trial_maps = 1;
    EXPECT_EQ(get_dt_strategy(dir_.string(), "Linux"), hard ? "write" : "auto") << hard;
    g_failing_trial_maps = 0;
    EXPECT_EQ(entries(), before) << "the trial file is removed";
  }
  set("hard_asserts", Value(true));
  InitOptions o;
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir_.string() + "/"}};
  o.working_dir = dir_;
  o.use_redis = false;
  g_failing_trial_maps = 1;
  init(o);
  g_failing_trial_maps = 0;
  EXPECT_EQ(config::load_time().dt_strategy, "auto");
}

}  // namespace
}  // namespace vennelcore::host
