// The frame writers' strategy from a trial frame file in the data directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framekit/file/frame_file.h"
#include "vennelcore/host/dt_strategy.h"
#include "vennelcore/host/host_test_util.h"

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

}  // namespace
}  // namespace vennelcore::host
