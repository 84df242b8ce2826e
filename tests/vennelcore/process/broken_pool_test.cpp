/*
 * Checks how the files left by a broken pool become one text report: a search_stack part from the
 * workers' error output and a sub_stack part from stack files. One test takes its input from a
 * real child that aborts, while the others write the files by hand and, where order matters, set
 * their modification times. A diagnosis changes the directory, since the stack file it reports is
 * gone afterwards, so repeated calls on the same directory give different answers.
 */
#include "vennelcore/process/broken_pool.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <fstream>

#include "process_test_util.h"
#include "vennelcore/process/stack_files.h"

namespace vennelcore::process {
namespace {

namespace fs = std::filesystem;
namespace sys_testing = system::testing;

// Runs only inside the child: a worker whose funnelled standard error shows
// a C++ failure, then crashes.
TEST(BrokenPoolChildHelper, WorkerCrashes) {
  // In an ordinary run there is no child directory, and going on would abort the whole test
  // program.
  if (!sys_testing::child_dir()) GTEST_SKIP() << "helper of BrokenPool.ACrashedWorker";
  const fs::path funnel = fs::path(sys_testing::child_dir()) / "pool" / "fit_model_1.stderr";
  // The descriptor is then copied over standard error, so the lines below land in the file. open
  // creates no directories, so the parent test makes "pool" before it starts this child.
  const int fd = ::open(funnel.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 2);
  std::fputs("[fit model] Begin GB used by self 12: 1.5\n", stderr);
  std::fputs("terminate called after throwing an instance of 'std::runtime_error'\n", stderr);
  std::fputs("  what():  XGBoostError: bad allocation\n", stderr);
  std::fflush(stderr);
  // Sent only after the text is written and flushed, so a parent that sees the signal can count on
  // the file being complete.
  sys_testing::signal_ready();
  std::abort();
}

class BrokenPool : public testing::ProcessTest {
 protected:
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
};

TEST_F(BrokenPool, ACrashedWorker) {
  const fs::path pool = dir_ / "pool";
  fs::create_directories(pool);
  sys_testing::Child child = sys_testing::spawn_helper("BrokenPoolChildHelper.WorkerCrashes", dir_);
  ASSERT_TRUE(child.wait_ready());
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  // waitpid has already reaped the child and the kernel may reuse its id, so the handle must no
  // longer refer to it.
  child.pid = -1;
  ASSERT_TRUE(WIFSIGNALED(status));

  const std::string got = find_exception_if_broken_process_pool({.tmp_dir = pool});
  // The line chosen as the error comes first, then a list with its context. Text is quoted in
  // single quotes, but the line naming 'std::runtime_error' contains some itself and so gets
  // double quotes.
  const std::string first =
      " with stderr=(['  what():  XGBoostError: bad allocation\\n', ['\\n', \"terminate called after "
      "throwing an instance of 'std::runtime_error'\\n\", '  what():  XGBoostError: bad allocation\\n']])";
  // The stack file written from the worker's output repeats the first line:
  // its own line stays empty.
  EXPECT_EQ(got, "search_stack: " + first + "\nsub_stack: \n");
  EXPECT_TRUE(fs::exists(pool / "fit_model_1.stderr"));
  // The worker's own output stays in place; only the stack file derived from it is removed.
  EXPECT_FALSE(fs::exists(pool / "fit_model_1.stderr.stack"));
}

TEST_F(BrokenPool, TheEarliestStackFileIsTheRootCause) {
  const fs::path pool = dir_ / "pool";
  write(pool / "a.stack", "ValueError: the root cause");
  write(pool / "deeper" / "b.stack", "RuntimeError: an echo of it");
  write(pool / "PING_FAILED_abc.stack", "Error of the health ping");
  write(pool / ".hidden" / "c.stack", "Error hidden");
  const auto now = fs::file_time_type::clock::now();
  // The files are written within moments of each other, so explicit times fix the order: the ping
  // at 30 seconds ago, a.stack at 20, b.stack at 10. The first call reports the ping and the
  // second a.stack.
  fs::last_write_time(pool / "a.stack", now - std::chrono::seconds(20));
  fs::last_write_time(pool / "deeper" / "b.stack", now - std::chrono::seconds(10));
  fs::last_write_time(pool / "PING_FAILED_abc.stack", now - std::chrono::seconds(30));
  // Any "*.stack" counts, the health ping's failure records too.
  EXPECT_EQ(find_exception_if_broken_process_pool({.tmp_dir = pool}),
            "sub_stack: ['Error of the health ping', ['Error of the health ping']]\n");
  EXPECT_FALSE(fs::exists(pool / "PING_FAILED_abc.stack"));
  EXPECT_TRUE(fs::exists(pool / "a.stack"));
  // The others stay for the next diagnosis.
  EXPECT_EQ(find_exception_if_broken_process_pool({.tmp_dir = pool}),
            "sub_stack: ['ValueError: the root cause', ['ValueError: the root cause']]\n");
  EXPECT_FALSE(fs::exists(pool / "a.stack"));
  // Two calls have used up two stack files, one each, so the third is still there.
  EXPECT_TRUE(fs::exists(pool / "deeper" / "b.stack"));
  EXPECT_TRUE(fs::exists(pool / ".hidden" / "c.stack"));
}

// A file that cannot be read is passed over: the report of the crash still
// comes from the files that can.
TEST_F(BrokenPool, AnUnreadableFileIsPassedOver) {
  const fs::path pool = dir_ / "pool";
  write(pool / "b.stack", "ValueError: the root cause");
  // A file whose reading fails, even for root: a process's memory has no
  // end to seek to.
  fs::create_symlink("/proc/self/mem", pool / "a.stack");
  const auto now = fs::file_time_type::clock::now();
  // Dated ahead of the link's target, so that an earliest-first search meets the unreadable file
  // before this one.
  fs::last_write_time(pool / "b.stack", now + std::chrono::seconds(20));
  set_debug_print(true);
  ::testing::internal::CaptureStdout();
  const std::string got = find_exception_if_broken_process_pool({.tmp_dir = pool});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(got, "sub_stack: ['ValueError: the root cause', ['ValueError: the root cause']]\n");
  EXPECT_NE(out.find("broken-pool diagnosis skipped " + (pool / "a.stack").string()), std::string::npos)
      << out;
}

TEST_F(BrokenPool, MarkersAndTheGpuMemorySignature) {
  const fs::path pool = dir_ / "pool";
  int released = 0;
  // The same scan serves all three calls, and the callback holds released by reference, so the
  // counter adds up over the whole test.
  const BrokenPoolScan scan{.tmp_dir = pool, .on_gpu_out_of_memory = [&] { ++released; }};
  EXPECT_EQ(find_exception_if_broken_process_pool(scan), "");  // no such directory
  // Neither line may count: the search wants "Error" with a capital, and "out of memory" alone is
  // not the GPU signature.
  write(pool / "quiet.stderr", "an error in lower case only\nout of memory\n");
  // This makes a directory whose name ends in .stderr; it must not be read as a worker's output,
  // nor the file inside it.
  write(pool / "dir.stderr" / "inner.txt", "Error");
  EXPECT_EQ(find_exception_if_broken_process_pool(scan), "");
  EXPECT_EQ(released, 0);
  write(pool / "gpu.stderr", "thrust::system::system_error: out of memory\n");
  write(pool / "gpu2.stderr", "thrust::system::system_error: out of memory\n");
  const std::string got = find_exception_if_broken_process_pool(scan);
  // rfind with position 0 matches only at the start, so this is a prefix test and leaves the rest
  // of the report open.
  EXPECT_EQ(
      got.rfind("search_stack:  with stderr=([['thrust::system::system_error: out of memory\\n']])\n", 0), 0u)
      << got;
  // Two files carry the signature, but one diagnosis calls back once.
  EXPECT_EQ(released, 1);
}

}  // namespace
}  // namespace vennelcore::process
