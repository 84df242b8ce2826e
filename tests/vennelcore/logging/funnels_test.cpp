#include "vennelcore/logging/funnels.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/funnel_hold.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/logging/wrappers.h"
#include "vennelcore/system/proctitle.h"

extern char** environ;

namespace vennelcore::logging {
namespace {

// A version-4 UUID's text: 8-4-4-4-12 lower-case hex digits, the version
// digit 4, the variant digit one of 8, 9, a, b; a fresh one at every call.
TEST(Uuid4Text, IsAVersionFourUuidInLowerCaseHex) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  const std::string a = uuid4_text(), b = uuid4_text();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_NE(a, b);
}

// The random bytes are read a block at a time: more UUIDs than one block
// holds are all distinct, and a forked child draws its own bytes, not the
// rest of its parent's block (the parent's next UUID is not the child's).
TEST(Uuid4Text, DistinctAcrossBlocksAndInAForkedChild) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(uuid4_text());
  EXPECT_EQ(seen.size(), 1000u);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string text = uuid4_text();
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  const std::string mine = uuid4_text();
  char buf[64] = {};
  std::size_t got = 0;
  for (ssize_t n; (n = ::read(fds[0], buf + got, sizeof buf - 1 - got)) > 0;)
    got += static_cast<std::size_t>(n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(got, 36u);
  EXPECT_NE(std::string(buf, got), mine);
  EXPECT_FALSE(seen.contains(std::string(buf, got)));
}

namespace fs = std::filesystem;

// Output of every kind a task may produce: write(2), C stdio and a child
// process that inherits the descriptors.
void noisy_work() {
  (void)!::write(1, "raw out\n", 8);
  (void)!::write(2, "raw err\n", 8);
  std::printf("printf out\n");
  std::fflush(stdout);
  std::fprintf(stderr, "printf err\n");
  pid_t pid;
  const char* argv[] = {"/bin/sh", "-c", "echo x; echo y >&2", nullptr};
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
    int st;
    ::waitpid(pid, &st, 0);
  }
}

struct FdIdentity {
  dev_t dev;
  ino_t ino;
};
FdIdentity identity(int fd) {
  struct stat st {};
  ::fstat(fd, &st);
  return {st.st_dev, st.st_ino};
}

class FunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::fresh_dir("funnel");
    scope_ = std::make_unique<ScopedLoggingSettings>(testing::settings_in(dir_));
    before1_ = identity(1);
    before2_ = identity(2);
  }
  void TearDown() override {
    // Descriptors 1 and 2 are back where they were.
    EXPECT_EQ(identity(1).ino, before1_.ino);
    EXPECT_EQ(identity(2).ino, before2_.ino);
  }
  fs::path dir_;
  std::unique_ptr<ScopedLoggingSettings> scope_;
  FdIdentity before1_{}, before2_{};
};

TEST_F(FunnelTest, PipeFunnelCapturesEveryWriter) {
  auto [out, err] = testing::capture_output(dir_, noisy_work);
  EXPECT_EQ(out, "raw out\nprintf out\nx\n");
  EXPECT_EQ(err, "raw err\nprintf err\ny\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "capture"));  // both files deleted
}

TEST_F(FunnelTest, PipeFunnelDecodesLossyAndNests) {
  std::string inner_out, outer_out;
  auto outer = startfunnel_pipe(dir_ / "outer/");
  (void)!::write(1, "before\r", 7);
  auto inner = startfunnel_pipe(dir_ / "inner");
  (void)!::write(1, "in\xff\r\n", 5);
  inner_out = endfunnel_pipe(inner).first;
  (void)!::write(1, "after\n", 6);
  outer_out = endfunnel_pipe(outer).first;
  EXPECT_EQ(inner_out, "in\xEF\xBF\xBD\n");
  EXPECT_EQ(outer_out, "before\nafter\n");
  EXPECT_EQ(outer.file_stdout.substr(0, (dir_ / "outer/").string().size()), (dir_ / "outer/").string());
  EXPECT_EQ(inner.file_stdout.size(), (dir_ / "inner").string().size() + 1 + 36 + 7);
}

TEST_F(FunnelTest, PipeFunnelEndWithoutItsCaptureFailsAfterPuttingBack) {
  // The work moved away the standard-output capture: the end fails once 1 and
  // 2 are back (TearDown), returns no text and leaves the other capture.
  auto p = startfunnel_pipe(dir_ / "gone");
  (void)!::write(2, "kept\n", 5);
  fs::remove(p.file_stdout);
  EXPECT_THROW(endfunnel_pipe(p), FileNotFoundError);
  EXPECT_EQ(testing::slurp(p.file_stderr), "kept\n");
}

TEST_F(FunnelTest, FileFunnelKeepsFreshCaptureFiles) {
  ASSERT_TRUE(system::init_proctitle_from_proc());
  FunnelStart r;
  {
    FunnelGuard g(dir_ / "task", "my_task", 1);
    r = g.start();
    noisy_work();
  }
  ASSERT_TRUE(r.file_stdout && r.file_stderr);
  EXPECT_EQ(r.fh_stdout, 1);
  EXPECT_EQ(r.fh_stderr, 2);
  EXPECT_EQ(fs::path(*r.file_stdout).filename().string().rfind("my_task_", 0), 0u);
  EXPECT_EQ(fs::path(*r.file_stdout).extension(), ".stdout");
  EXPECT_EQ(testing::slurp(*r.file_stdout), "raw out\nprintf out\nx\n");
  EXPECT_EQ(testing::slurp(*r.file_stderr), "raw err\nprintf err\ny\n");
  EXPECT_EQ(fs::status(*r.file_stderr).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir_ / "task").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_NE(system::read_proctitle(::getpid()).value_or("").find("-endfunnel-end"), std::string::npos);
}

// Two funnels of one title started at the same clock reading share their
// capture files: the second writes from the first byte and cuts nothing.
TEST_F(FunnelTest, ASecondFunnelOfTheSameNameWritesOverTheFirstInPlace) {
  const FunnelClock wall = set_funnel_clock([] { return 1800000000.0; });
  auto first = startfunnel(dir_ / "task", "same", 1);
  (void)!::write(1, "first run output\n", 17);
  endfunnel(first.pipes, "same", first.t, 1);
  auto second = startfunnel(dir_ / "task", "same", 1);
  (void)!::write(1, "second\n", 7);
  endfunnel(second.pipes, "same", second.t, 1);
  set_funnel_clock(wall);
  EXPECT_EQ(fs::path(*second.file_stdout).filename(), "same_1800000000.0.stdout");
  EXPECT_EQ(*second.file_stdout, *first.file_stdout);
  EXPECT_EQ(testing::slurp(*second.file_stdout), "second\nun output\n");
}

TEST_F(FunnelTest, QuietAndDisabledFunnels) {
  auto s = testing::settings_in(dir_);
  s.quiet_funnel = true;
  {
    ScopedLoggingSettings scope(s);
    FunnelGuard g(dir_ / "quiet", "q");
    (void)!::write(1, "to the null device\n", 19);
    EXPECT_TRUE(g.start().file_stdout.has_value());
    g.end();
    EXPECT_FALSE(fs::exists(*g.start().file_stdout));
  }
  s.quiet_funnel = false;
  s.enable_funnel = false;
  ScopedLoggingSettings scope(s);
  auto r = startfunnel(dir_ / "off", "t");
  EXPECT_FALSE(r.pipes.first || r.pipes.second || r.file_stdout || r.fh_stdout);
  EXPECT_FALSE(fs::exists(dir_ / "off"));
  endfunnel(r.pipes, "t", r.t);
}

// A funnel started on a thread whose caller holds the capture leaves 1 and 2
// to that capture and makes no file of its own.
TEST_F(FunnelTest, FunnelsHeldByTheCallerGoToItsCapture) {
  auto outer = startfunnel(dir_ / "batch", "batch", 1);
  std::thread([&] {
    const FunnelsHeldByCaller held;
    FunnelGuard inner(dir_ / "block", "block");
    EXPECT_FALSE(inner.start().pipes.first || inner.start().pipes.second || inner.start().file_stdout);
    (void)!::write(1, "from a block\n", 13);
  }).join();
  endfunnel(outer.pipes, "batch", outer.t, 1);
  EXPECT_FALSE(fs::exists(dir_ / "block"));
  EXPECT_NE(testing::slurp(*outer.file_stdout).find("from a block\n"), std::string::npos);
  // Off the held thread funnels capture again.
  FunnelGuard again(dir_ / "after", "after");
  EXPECT_TRUE(again.start().file_stdout.has_value());
}

// A task that printed nothing leaves no capture file; what did print stays.
TEST_F(FunnelTest, EmptyCapturesAreDroppedAfterTheEnd) {
  auto r = startfunnel(dir_ / "task", "quiet_task", 1);
  (void)!::write(2, "only err\n", 9);
  endfunnel(r.pipes, "quiet_task", r.t, 1);
  ASSERT_TRUE(r.file_stdout && r.file_stderr);
  remove_empty_captures(r);
  EXPECT_FALSE(fs::exists(*r.file_stdout));
  EXPECT_EQ(testing::slurp(*r.file_stderr), "only err\n");
  // Files already gone (or never made) are no error.
  remove_empty_captures(r);
  fs::remove(*r.file_stderr);
  remove_empty_captures(r);
  remove_empty_captures(FunnelStart{});
}

// The files of the folder, by name, with their text.
std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out[e.path().filename().string()] = testing::slurp(e.path());
  return out;
}

// Many captures in one folder leave exactly the files plain funnels whose
// empty captures were removed leave.
TEST_F(FunnelTest, KeptFunnelLeavesThePlainFunnelsFiles) {
  const fs::path task = dir_ / "task";
  FunnelStart first, second;
  {
    KeptFunnelGuard g(task, "step");
    first = g.start();
    noisy_work();
  }
  ASSERT_TRUE(first.file_stdout && first.file_stderr);
  EXPECT_EQ(fs::path(*first.file_stdout).filename().string().rfind("step_", 0), 0u);
  EXPECT_EQ(fs::status(task).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(*first.file_stdout).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  {
    KeptFunnelGuard g(task, "step");
    second = g.start();
    (void)!::write(2, "second err\n", 11);
    // Nested in the same folder: a capture of its own.
    KeptFunnelGuard inner(task, "inner");
    (void)!::write(1, "inner out\n", 10);
    inner.end();
    (void)!::write(2, "second again\n", 13);
  }
  { KeptFunnelGuard silent(task, "silent"); }
  const auto files = files_in(task);
  ASSERT_EQ(files.size(), 4u);
  const auto name = [](const std::optional<std::string>& p) { return fs::path(*p).filename().string(); };
  EXPECT_EQ(files.at(name(first.file_stdout)), "raw out\nprintf out\nx\n");
  EXPECT_EQ(files.at(name(first.file_stderr)), "raw err\nprintf err\ny\n");
  EXPECT_EQ(files.at(name(second.file_stderr)), "second err\nsecond again\n");
  EXPECT_EQ(files.count(name(second.file_stdout)), 0u);
  EXPECT_EQ(
      std::count_if(files.begin(), files.end(), [](const auto& f) { return f.second == "inner out\n"; }), 1);
}

// A forked child catches its output in files of its own: the parent's
// captures before and after hold only the parent's.
TEST_F(FunnelTest, KeptFunnelOfAForkedChildIsItsOwn) {
  const fs::path task = dir_ / "task";
  FunnelStart before, after;
  {
    KeptFunnelGuard g(task, "parent");
    before = g.start();
    (void)!::write(1, "parent before\n", 14);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    {
      KeptFunnelGuard g(task, "child");
      (void)!::write(1, "child\n", 6);
    }
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  {
    KeptFunnelGuard g(task, "parent");
    after = g.start();
    (void)!::write(1, "parent after\n", 13);
    int st = 0;
    ::waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  EXPECT_EQ(testing::slurp(*before.file_stdout), "parent before\n");
  EXPECT_EQ(testing::slurp(*after.file_stdout), "parent after\n");
  const auto files = files_in(task);
  EXPECT_EQ(files.size(), 3u);
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const auto& f) { return f.second == "child\n"; }),
            1);
}

TEST_F(FunnelTest, KeptFunnelQuietOrOff) {
  auto s = testing::settings_in(dir_);
  s.quiet_funnel = true;
  {
    ScopedLoggingSettings scope(s);
    KeptFunnelGuard g(dir_ / "quiet", "q");
    (void)!::write(1, "to the null device\n", 19);
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "quiet"));
  s.quiet_funnel = false;
  s.enable_funnel = false;
  ScopedLoggingSettings scope(s);
  {
    KeptFunnelGuard g(dir_ / "off", "t");
    EXPECT_FALSE(g.start().file_stdout);
  }
  EXPECT_FALSE(fs::exists(dir_ / "off"));
}

TEST_F(FunnelTest, StartFailureTouchesNothing) {
  std::ofstream(dir_ / "afile") << "x";
  EXPECT_THROW(startfunnel(dir_ / "afile" / "sub", "t"), Exception);
  EXPECT_THROW(startfunnel_pipe(""), Exception);
}

TEST_F(FunnelTest, WrapFunnelReturnsResultAndCaptures) {
  auto [v, out, err] = wrap_funnel_func(
      dir_ / "w",
      [](int a) {
        std::printf("p%d\n", a);
        std::fflush(stdout);
        (void)!::write(2, "e\n", 2);
        return a * 2;
      },
      21);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(out, "p21\n");
  EXPECT_EQ(err, "e\n");
  auto [none, o2, e2] = wrap_funnel_func(dir_ / "w", [] {});
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(o2, "");
}

TEST_F(FunnelTest, WrapFunnelErrorGoesOnUnchangedAndDropsTheCapture) {
  // Engine errors and other exceptions alike: the caller gets the error as
  // the function raised it, and the captured text is neither attached to it
  // nor written to the real streams.
  auto out = testing::capture_output(dir_, [&] {
    try {
      wrap_funnel_func(dir_ / "w", [] {
        (void)!::write(2, "native trouble\n", 15);
        throw ValueError("bad input");
        return 0;
      });
      ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
      EXPECT_EQ(e.message(), "bad input");
    }
    try {
      wrap_funnel_func(dir_ / "w", [] {
        (void)!::write(2, "other trouble\n", 14);
        throw std::runtime_error("plain");
      });
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "plain");
    }
    // Something that is no error is not printed, and the funnel still ends.
    EXPECT_THROW(wrap_funnel_func(dir_ / "w", [] { throw 7; }), int);
  });
  EXPECT_EQ(out.first, "");
  EXPECT_EQ(out.second, "");
  EXPECT_TRUE(fs::is_empty(dir_ / "w"));
}

TEST_F(FunnelTest, WrapForkSetsAndRestoresTitle) {
  auto s = testing::settings_in(dir_);
  s.server_fork_proctitle = "fork-title";
  ScopedLoggingSettings scope(s);
  // The titles are the process's own, as `ps` shows them, not only the
  // 15-byte kernel name.
  ASSERT_TRUE(system::init_proctitle_from_proc());
  const auto shown = [] { return system::read_proctitle(::getpid()).value_or("?"); };
  system::set_proctitle("before");
  EXPECT_EQ(wrap_fork_func(shown), "fork-title");
  EXPECT_EQ(shown(), "before");
  // A nested call sets back the fork title it found; the outer one the first.
  EXPECT_EQ(wrap_fork_func([&] {
              system::set_proctitle("inside");
              const std::string inner = wrap_fork_func(shown);
              return inner + "|" + shown();
            }),
            "fork-title|inside");
  EXPECT_EQ(shown(), "before");
  auto out = testing::capture_output(dir_, [] {
    EXPECT_THROW(wrap_fork_func([]() -> int { throw RuntimeError("printed"); }), RuntimeError);
    // An error with an empty text prints an empty line; something that is
    // no error prints nothing and still goes on.
    EXPECT_THROW(wrap_fork_func([]() -> int { throw RuntimeError(""); }), RuntimeError);
    EXPECT_THROW(wrap_fork_func([]() -> int { throw 7; }), int);
  });
  EXPECT_EQ(out.first, "printed\n\n");
  EXPECT_EQ(shown(), "before");
}

}  // namespace
}  // namespace vennelcore::logging
