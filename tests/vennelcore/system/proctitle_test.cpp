#include "vennelcore/system/proctitle.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vennelcore/system/child_process_util.h"
#include "vennelcore/system/title_room.h"

namespace vennelcore::system {
namespace {

constexpr const char* kLongStage = "final fit of a long stage name that is well past fifteen bytes";

// Runs only inside the child that the title test starts.
TEST(ProcTitleChildHelper, SetTitleAndWait) {
  if (!testing::child_dir()) GTEST_SKIP() << "helper of ProcTitle.VisibleInPsAndProcOfAChild";
  ASSERT_TRUE(init_proctitle_from_proc());
  set_proctitle_in_parent(std::string("abc 1"), kLongStage);
  testing::signal_ready();
  for (;;) ::pause();
}

// The same, with the title set from a thread other than the main one.
TEST(ProcTitleChildHelper, SetTitleFromAThreadAndWait) {
  if (!testing::child_dir()) GTEST_SKIP() << "helper of ProcTitle.SetFromAnotherThread";
  ASSERT_TRUE(init_proctitle_from_proc());
  std::thread([] { set_proctitle_in_parent(std::nullopt, "from a worker thread"); }).join();
  testing::signal_ready();
  for (;;) ::pause();
}

// A title as long as the room the engine reserves.
std::string longest_title() {
  std::string t = proctitle_for(std::string("exp12345"), "final pipeline fit");
  while (t.size() < kTitleRoom) t += "-poolfinish";
  return t.substr(0, kTitleRoom);
}

// Runs only inside the child that the title-room test starts with a tiny
// environment.
TEST(ProcTitleChildHelper, ReserveRoomThenSetTheLongestTitle) {
  if (!testing::child_dir()) GTEST_SKIP() << "helper of ProcTitle.RoomIsReservedForASmallEnvironment";
  reserve_title_room_from_proc();
  ASSERT_TRUE(init_proctitle_from_proc());
  set_proctitle(longest_title());
  testing::signal_ready();
  for (;;) ::pause();
}

std::string ps_args(pid_t pid) {
  const std::string cmd = "ps -o args= -p " + std::to_string(pid);
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 512> buf{};
  while (p && std::fgets(buf.data(), buf.size(), p.get())) out += buf.data();
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(ProcTitle, TitleForStagesAndExperiments) {
  EXPECT_EQ(proctitle_for(std::nullopt, "final fit"), "vennel-final_fit");
  EXPECT_EQ(proctitle_for(std::string("abc"), "final fit"), "vennel-abc-final_fit");
  // Only blanks of the stage change; a tab stays, and so does a blank in the id.
  EXPECT_EQ(proctitle_for(std::string("a b"), "x\ty z"), "vennel-a b-x\ty_z");
}

TEST(ProcTitle, VisibleInPsAndProcOfAChild) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_title_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  testing::Child child = testing::spawn_helper("ProcTitleChildHelper.SetTitleAndWait", dir);
  ASSERT_TRUE(child.wait_ready()) << testing::slurp(child.stderr_path);
  const std::string want = proctitle_for(std::string("abc 1"), kLongStage);
  EXPECT_EQ(read_proctitle(child.pid).value_or("?"), want);
  EXPECT_EQ(ps_args(child.pid), want);
  std::string comm = testing::slurp("/proc/" + std::to_string(child.pid) + "/comm");
  EXPECT_EQ(comm, want.substr(0, 15) + "\n");
  child.stop();
  std::filesystem::remove_all(dir);
}

// The title belongs to the whole process, whichever thread sets it.
TEST(ProcTitle, SetFromAnotherThread) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_title_t_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  testing::Child child = testing::spawn_helper("ProcTitleChildHelper.SetTitleFromAThreadAndWait", dir);
  ASSERT_TRUE(child.wait_ready()) << testing::slurp(child.stderr_path);
  const std::string want = proctitle_for(std::nullopt, "from a worker thread");
  EXPECT_EQ(read_proctitle(child.pid).value_or("?"), want);
  EXPECT_EQ(testing::slurp("/proc/" + std::to_string(child.pid) + "/comm"), want.substr(0, 15) + "\n");
  child.stop();
  std::filesystem::remove_all(dir);
}

// The main thread's name follows the last title set, also when another
// thread set one in between and the main thread's is one it had before.
TEST(ProcTitle, MainThreadNameFollowsTheLastTitleSet) {
  const std::string before = get_proctitle();
  const auto comm = [] { return testing::slurp("/proc/self/comm"); };
  set_proctitle("vennel-main-title-one");
  EXPECT_EQ(comm(), "vennel-main-tit\n");
  std::thread([] { set_proctitle("vennel-other-thread"); }).join();
  EXPECT_EQ(comm(), "vennel-other-th\n");
  set_proctitle("vennel-main-title-one");
  EXPECT_EQ(comm(), "vennel-main-tit\n");
  set_proctitle("vennel-main-title-one");
  EXPECT_EQ(comm(), "vennel-main-tit\n");
  set_proctitle(before);
}

// Titles set by turns from two other threads: each renames the process
// whenever its title is not the name the process has, even when that thread
// had set the same title before.
TEST(ProcTitle, OtherThreadsRenameTheProcessWheneverItsNameDiffers) {
  const std::string before = get_proctitle();
  const auto comm = [] { return testing::slurp("/proc/self/comm"); };
  const auto in_a_thread = [](std::string title) { std::thread([&] { set_proctitle(title); }).join(); };
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;
  std::vector<std::string> seen;
  const auto take_turns = [&](int first, const std::string& title) {
    for (int step = first; step < 6; step += 2) {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return turn == step; });
      set_proctitle(title);
      seen.push_back(comm());
      ++turn;
      cv.notify_all();
    }
  };
  std::thread a(take_turns, 0, "vennel-thread-a-title");
  std::thread b(take_turns, 1, "vennel-thread-b-title");
  a.join();
  b.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"vennel-thread-a\n", "vennel-thread-b\n", "vennel-thread-a\n",
                                            "vennel-thread-b\n", "vennel-thread-a\n", "vennel-thread-b\n"}));
  in_a_thread("vennel-thread-b-title");
  EXPECT_EQ(comm(), "vennel-thread-b\n");
  set_proctitle("vennel-main-title-two");
  EXPECT_EQ(comm(), "vennel-main-tit\n");
  in_a_thread("vennel-thread-b-title");
  EXPECT_EQ(comm(), "vennel-thread-b\n");
  set_proctitle(before);
}

// With `env -i A=1` the argument and environment strings leave room for a
// dozen characters; the start-up reservation makes room for the longest
// title the engine writes.
TEST(ProcTitle, RoomIsReservedForASmallEnvironment) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_title_r_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  testing::Child child = testing::spawn_helper("ProcTitleChildHelper.ReserveRoomThenSetTheLongestTitle", dir,
                                               std::vector<std::string>{"A=1"});
  ASSERT_TRUE(child.wait_ready()) << testing::slurp(child.stderr_path);
  EXPECT_EQ(read_proctitle(child.pid).value_or("?"), longest_title());
  EXPECT_EQ(ps_args(child.pid), longest_title());
  child.stop();
  std::filesystem::remove_all(dir);
}

TEST(ProcTitle, ReadingAMissingProcessGivesNothing) {
  EXPECT_FALSE(read_proctitle(0x7ffffff0).has_value());
}

}  // namespace
}  // namespace vennelcore::system
