#include "vennelcore/system/cleanup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/system/child_process_util.h"

namespace vennelcore::system {
namespace {

namespace fs = std::filesystem;

class Cleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vz_cleanup_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Files written oldest first; ctime cannot be set, so each waits for the
  // next second.
  void write_files(const std::vector<std::pair<std::string, int>>& files) {
    for (const auto& [name, size] : files) {
      std::ofstream(dir_ / name) << std::string(static_cast<std::size_t>(size), 'x');
      ::sleep(1);
    }
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

TEST_F(Cleanup, RemovesOldestFilesUntilTheExcessIsGone) {
  write_files({{"d", 10}, {"c", 30}, {"b", 20}, {"a", 40}});
  EXPECT_EQ(get_path_size_bytes(dir_), 100u);
  clean_up_path(dir_, 100);
  EXPECT_EQ(names().size(), 4u);
  ::testing::internal::CaptureStdout();
  clean_up_path(dir_, 60, true);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(names(), std::vector<std::string>{"a"});
  EXPECT_NE(out.find("Removing old file " + (dir_ / "d").string() + " to save space, limited by 60 bytes"),
            std::string::npos)
      << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
  clean_up_path(dir_, 0);
  EXPECT_TRUE(names().empty());
}

TEST_F(Cleanup, SubdirectoriesCountTheirOwnSizeAndStay) {
  std::ofstream(dir_ / "f") << "abc";
  fs::create_directories(dir_ / "sub");
  std::ofstream(dir_ / "sub" / "inner") << std::string(100, 'y');
  struct stat st {};
  ::stat((dir_ / "sub").c_str(), &st);
  EXPECT_EQ(get_path_size_bytes(dir_), 3u + static_cast<std::uintmax_t>(st.st_size));
  EXPECT_EQ(get_fullpath_size_bytes(dir_), 103u);
  clean_up_path(dir_, 1);
  EXPECT_EQ(names(), std::vector<std::string>{"sub"});
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "inner"));
}

TEST_F(Cleanup, MeasuringAndRemovingEdgeCases) {
  EXPECT_EQ(get_path_size_bytes(dir_), 0u);
  EXPECT_THROW(get_path_size_bytes(dir_ / "missing"), FileNotFoundError);
  std::ofstream(dir_ / "file") << "x";
  EXPECT_THROW(get_path_size_bytes(dir_ / "file"), OSError);
  EXPECT_EQ(get_fullpath_size_bytes(dir_ / "missing"), 0u);
  EXPECT_EQ(get_fullpath_size_bytes(dir_ / "file"), 0u);
  // A dangling link is skipped by the one-level measure only; the tree
  // measure, the clean-up (before it removes anything) and the clean-up by
  // date fail on it.
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  EXPECT_EQ(get_path_size_bytes(dir_), 1u);
  EXPECT_THROW(get_fullpath_size_bytes(dir_), FileNotFoundError);
  EXPECT_THROW(clean_up_path(dir_, 0), FileNotFoundError);
  EXPECT_TRUE(fs::exists(dir_ / "file"));
  EXPECT_THROW(clean_up_fullpath_by_date(dir_, 0), FileNotFoundError);
  EXPECT_THROW(clean_up_path(dir_ / "missing", 0), FileNotFoundError);

  remove_simple(std::nullopt);
  remove_simple(fs::path());
  remove_simple(dir_ / "missing");
  remove_simple(dir_ / "dangling");
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
  fs::create_directories(dir_ / "target");
  std::ofstream(dir_ / "target" / "kept") << "k";
  fs::create_directory_symlink(dir_ / "target", dir_ / "link");
  remove_simple(dir_ / "link");
  EXPECT_TRUE(fs::exists(dir_ / "link"));
  EXPECT_TRUE(fs::exists(dir_ / "target" / "kept"));
  remove_simple(dir_ / "target");
  EXPECT_FALSE(fs::exists(dir_ / "target"));
  remove_simple(dir_ / "file");
  EXPECT_FALSE(fs::exists(dir_ / "file"));
}

TEST_F(Cleanup, TreeRemovalGoesOnPastWhatCannotBeRemoved) {
  const fs::path tree = dir_ / "tree", outside = dir_ / "outside";
  fs::create_directories(tree / "sub");
  fs::create_directories(outside);
  std::ofstream(outside / "kept") << "k";
  std::ofstream(tree / "a") << "a";
  std::ofstream(tree / "sub" / "b") << "b";
  fs::create_directory_symlink(outside, tree / "inner_link");
  const bool can_lock = ::geteuid() != 0;  // permissions do not bind root
  if (can_lock) {
    fs::create_directories(tree / "locked");
    std::ofstream(tree / "locked" / "c") << "c";
    fs::permissions(tree / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  }
  remove_simple(tree);
  EXPECT_TRUE(fs::exists(outside / "kept"));  // the link went, not its target
  EXPECT_FALSE(fs::exists(tree / "a"));
  EXPECT_FALSE(fs::exists(tree / "sub"));
  EXPECT_FALSE(fs::is_symlink(tree / "inner_link"));
  if (can_lock) {
    EXPECT_TRUE(fs::exists(tree / "locked" / "c"));
    fs::permissions(tree / "locked", fs::perms::owner_all);
  } else {
    EXPECT_FALSE(fs::exists(tree));
  }
}

TEST_F(Cleanup, ByDateKeepsRecentFilesAndDirectories) {
  fs::create_directories(dir_ / "sub");
  std::ofstream(dir_ / "sub" / "new") << "n";
  clean_up_fullpath_by_date(dir_, 1);
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "new"));
  clean_up_fullpath_by_date(dir_, 0);
  EXPECT_FALSE(fs::exists(dir_ / "sub" / "new"));
  EXPECT_TRUE(fs::exists(dir_ / "sub"));

  // A root that is a link to a directory is walked (links below it are not).
  std::ofstream(dir_ / "sub" / "old") << "abc";
  fs::create_directory_symlink(dir_ / "sub", dir_ / "root_link");
  EXPECT_EQ(get_fullpath_size_bytes(dir_ / "root_link"), 3u);
  clean_up_fullpath_by_date(dir_ / "root_link", 0);
  EXPECT_FALSE(fs::exists(dir_ / "sub" / "old"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "root_link"));
}

// Runs only as the child of the test below: holds the lock of VZ_CHILD_DIR/brain
// (shared or exclusive as VZ_CHILD_DIR/mode says) until it is killed.
TEST(CleanupChild, HoldDirectoryLock) {
  const char* d = testing::child_dir();
  if (!d) GTEST_SKIP() << "helper of Cleanup.ACleanUpSkipsADirectoryAnotherProcessHoldsLocked";
  const fs::path dir(d);
  const DirectoryLock lock(dir / "brain", testing::slurp(dir / "mode") == "exclusive");
  if (!lock.held()) return;
  std::ofstream(dir / "ready") << "1";
  for (;;) ::pause();
}

TEST_F(Cleanup, ACleanUpSkipsADirectoryAnotherProcessHoldsLocked) {
  for (const std::string mode : {"shared", "exclusive"}) {
    SCOPED_TRACE(mode);
    const fs::path child_dir = dir_ / mode, brain = child_dir / "brain";
    fs::create_directories(brain);
    std::ofstream(brain / "old") << std::string(10, 'x');
    std::ofstream(brain / "new") << std::string(20, 'x');
    std::ofstream(child_dir / "mode") << mode;
    testing::Child holder = testing::spawn_helper("CleanupChild.HoldDirectoryLock", child_dir);
    ASSERT_TRUE(holder.wait_ready()) << testing::slurp(holder.stderr_path);

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(clean_up_path(brain, 0, false, 0.2));
    EXPECT_FALSE(clean_up_fullpath_by_date(brain, 0, 0.2));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Skipping the clean-up of " + brain.string()), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(brain / "old"));
    EXPECT_TRUE(fs::exists(brain / "new"));
    {
      // Writers share the directory with each other, never with a clean-up.
      const DirectoryLock writer(brain, /*exclusive=*/false, std::chrono::milliseconds(200));
      EXPECT_EQ(writer.held(), mode == "shared");
      EXPECT_EQ(writer.busy(), mode == "exclusive");
    }

    holder.stop();
    EXPECT_TRUE(clean_up_path(brain, 0));
    EXPECT_FALSE(fs::exists(brain / "old"));
  }
  EXPECT_FALSE(DirectoryLock(dir_ / "missing", true).held());
}

}  // namespace
}  // namespace vennelcore::system
