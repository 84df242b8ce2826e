#include "vennelcore/system/stack_dump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "vennelcore/system/child_process_util.h"

namespace vennelcore::system {
namespace {

// Runs only inside the child: three threads (this one and two waiting ones).
TEST(StackDumpChildHelper, ThreeThreadsWaiting) {
  if (!testing::child_dir()) GTEST_SKIP() << "helper of StackDump.SigusrPrintsEveryThread";
  arm_stack_dump();
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  auto wait = [&] {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return stop; });
  };
  std::thread a(wait), b(wait);
  testing::signal_ready();
  for (;;) ::pause();
}

// Runs only inside the child: one thread that has SIGUSR1 blocked for its
// first 1.5 s and one that waits.
TEST(StackDumpChildHelper, OneThreadBlocksTheSignalForAWhile) {
  if (!testing::child_dir()) GTEST_SKIP() << "helper of StackDump.AThreadThatAnswersLate...";
  arm_stack_dump();
  std::atomic<bool> blocked{false};
  std::thread slow([&] {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    blocked = true;
    // Long enough for two dumps that each wait about half a second for this
    // thread, even on a loaded machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    ::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
    for (;;) ::pause();
  });
  std::thread waiting([] {
    for (;;) ::pause();
  });
  while (!blocked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  testing::signal_ready();
  for (;;) ::pause();
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(StackDump, SigusrPrintsEveryThreadAndTheProcessGoesOn) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_stacks_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  testing::Child child = testing::spawn_helper("StackDumpChildHelper.ThreeThreadsWaiting", dir);
  ASSERT_TRUE(child.wait_ready()) << testing::slurp(child.stderr_path);
  auto wait_for_blocks = [&](int blocks) {
    for (int i = 0; i < 500; ++i) {
      if (count(testing::slurp(child.stderr_path), "(most recent call first):") >= blocks) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  ASSERT_EQ(::kill(child.pid, SIGUSR1), 0);
  wait_for_blocks(3);
  std::string err = testing::slurp(child.stderr_path);
  EXPECT_EQ(count(err, "(most recent call first):"), 3) << err;
  EXPECT_EQ(count(err, "Current thread "), 1) << err;
  // A second signal gives a second dump: the process kept running.
  ASSERT_EQ(::kill(child.pid, SIGUSR1), 0);
  wait_for_blocks(6);
  err = testing::slurp(child.stderr_path);
  EXPECT_EQ(count(err, "(most recent call first):"), 6) << err;
  EXPECT_EQ(::kill(child.pid, 0), 0);
  child.stop();
  std::filesystem::remove_all(dir);
}

// The dump waits a while for a thread that has the signal blocked. A second
// request that comes in meanwhile gets its own dump after the first, and the
// blocked thread taking its request late starts no dump of its own.
TEST(StackDump, AThreadThatAnswersLateAndARequestDuringADump) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_stacks_late_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  testing::Child child = testing::spawn_helper("StackDumpChildHelper.OneThreadBlocksTheSignalForAWhile", dir);
  ASSERT_TRUE(child.wait_ready()) << testing::slurp(child.stderr_path);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(child.pid, SIGUSR1), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(::kill(child.pid, SIGUSR1), 0);
  // Both dumps finish while the thread still blocks the signal.
  std::string err;
  while (std::chrono::steady_clock::now() < start + std::chrono::milliseconds(3500)) {
    err = testing::slurp(child.stderr_path);
    if (count(err, "(most recent call first):") >= 4) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(count(err, "Current thread "), 2) << err;
  EXPECT_EQ(count(err, "did not answer"), 2) << err;
  EXPECT_EQ(count(err, "(most recent call first):"), 4) << err;
  // Past the unblocking: the late request is dropped.
  std::this_thread::sleep_until(start + std::chrono::milliseconds(5000));
  err = testing::slurp(child.stderr_path);
  EXPECT_EQ(count(err, "Current thread "), 2) << err;
  EXPECT_EQ(count(err, "(most recent call first):"), 4) << err;
  EXPECT_EQ(::kill(child.pid, 0), 0);
  child.stop();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vennelcore::system
