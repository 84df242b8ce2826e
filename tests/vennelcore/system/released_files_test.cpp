#include "vennelcore/system/released_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vennelcore::system {
namespace {

namespace fs = std::filesystem;

class ReleasedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vz_released_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Descriptors of this process that still refer to the removed file once
  // named `path`.
  static int open_deleted(const std::string& path) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (fs::read_symlink(e.path(), ec).string() == path + " (deleted)") ++n;
    }
    return n;
  }

  fs::path dir_;
};

// A hold keeps the file, not its name: the unlink or rename that follows
// changes the directory at once, and the file itself goes once the
// background thread has dropped the hold.
TEST_F(ReleasedFiles, NamesChangeAtOnceAndTheFileGoesAfterTheRelease) {
  const std::string removed = write("removed", std::string(100000, 'r'));
  const std::string target = write("target", std::string(100000, 'o'));
  const std::string fresh = write("fresh", "new bytes");

  HeldFile held_removed(removed);
  HeldFile held_target(target);
  ASSERT_TRUE(held_removed.holds());
  ASSERT_TRUE(held_target.holds());
  fs::remove(removed);
  fs::rename(fresh, target);
  EXPECT_FALSE(fs::exists(removed));
  EXPECT_EQ(read(target), "new bytes");
  EXPECT_EQ(open_deleted(removed), 1);
  EXPECT_EQ(open_deleted(target), 1);

  held_removed.release_later();
  held_target.release_later();
  EXPECT_FALSE(held_removed.holds());
  wait_for_released_files();
  EXPECT_EQ(pending_released_files(), 0U);
  EXPECT_EQ(open_deleted(removed), 0);
  EXPECT_EQ(open_deleted(target), 0);
  EXPECT_EQ(read(target), "new bytes");
}

// Nothing to hold for a missing path; a hold never released is dropped by
// its owner, and one on a file that keeps its name leaves it untouched.
TEST_F(ReleasedFiles, MissingPathsAndUnreleasedHolds) {
  {
    HeldFile none((dir_ / "missing").string());
    EXPECT_FALSE(none.holds());
    none.release_later();
  }
  const std::string kept = write("kept", "kept bytes");
  const std::string dropped = write("dropped", "dropped bytes");
  {
    HeldFile hold_kept(kept);
    hold_kept.release_later();
    HeldFile hold_dropped(dropped);
    fs::remove(dropped);
    EXPECT_EQ(open_deleted(dropped), 1);
  }
  EXPECT_EQ(open_deleted(dropped), 0);
  wait_for_released_files();
  EXPECT_EQ(read(kept), "kept bytes");
}

}  // namespace
}  // namespace vennelcore::system
