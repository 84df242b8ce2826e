#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "health_test_util.h"
#include "vennelcore/config/config.h"
#include "vennelcore/health/process_search.h"
#include "vennelcore/health/tree_probes.h"

namespace vennelcore::health {
namespace {

using testing::Child;
using testing::titled_sleep;

// A pid that names no process: a child that has been reaped.
long probe_dead_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST(TreeProbes, CountAndMemoryOfATree) {
  const auto before_procs = get_cpu_procs();
  const auto own_mem = get_cpu_mem();
  EXPECT_GE(before_procs, 1);
  EXPECT_GT(own_mem, 0);
  {
    Child a({"/bin/sleep", "30"});
    Child b({"/bin/sleep", "30"});
    a.wait_cmdline("sleep");
    b.wait_cmdline("sleep");
    EXPECT_EQ(get_cpu_procs(), before_procs + 2);
    EXPECT_EQ(get_cpu_procs(a.pid), 1);
    EXPECT_GT(get_cpu_mem(a.pid), 0);
    EXPECT_GT(get_cpu_mem(), get_cpu_mem(a.pid));
  }
  const long gone = probe_dead_pid();
  EXPECT_EQ(get_cpu_procs(gone), 0);
  EXPECT_EQ(get_cpu_mem(gone), 0);
}

// The state letter of /proc/<pid>/stat.
char proc_state(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// The process's proportional memory, in bytes (0 when it cannot be read).
std::int64_t pss_of(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Pss:", 0) == 0) return std::stoll(line.substr(4)) * 1024;
  }
  return 0;
}

void wait_state(long pid, char state) {
  for (int i = 0; i < 500 && proc_state(pid) != state; ++i) ::usleep(10000);
}

TEST(TreeProbes, ADescendantWhoseMemoryCannotBeReadEndsTheWalk) {
  // A root with two children: the first already ended (a zombie, whose memory
  // cannot be read) and listed before a live one.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t root = ::fork();
  if (root == 0) {
    const pid_t zombie = ::fork();
    if (zombie == 0) ::_exit(0);
    const pid_t live = ::fork();
    if (live == 0) {
      for (;;) ::pause();
    }
    const long pids[2] = {zombie, live};
    if (::write(fds[1], pids, sizeof pids) != static_cast<ssize_t>(sizeof pids)) ::_exit(1);
    for (;;) ::pause();
  }
  long pids[2] = {0, 0};
  ASSERT_EQ(::read(fds[0], pids, sizeof pids), static_cast<ssize_t>(sizeof pids));
  ::close(fds[0]);
  ::close(fds[1]);
  wait_state(pids[0], 'Z');
  ASSERT_LT(pids[0], pids[1]);
  EXPECT_EQ(get_cpu_procs(root), 3);
  const std::int64_t sum = get_cpu_mem(root);
  const std::int64_t root_alone = pss_of(root);
  const std::int64_t live_child = pss_of(pids[1]);
  ::kill(root, SIGKILL);
  ::kill(static_cast<pid_t>(pids[1]), SIGKILL);
  int status = 0;
  ::waitpid(root, &status, 0);
  // The walk ends at the zombie: the live child listed after it is not
  // counted, and the sum is the root's own share (both sit idle meanwhile).
  ASSERT_GT(live_child, 256 * 1024);
  EXPECT_NEAR(static_cast<double>(sum), static_cast<double>(root_alone), 64 * 1024.0);
}

TEST(TreeProbes, TheRunPeakKeepsAWorkerThatEndedBetweenTwoSamples) {
  // A worker that grows to 256 MB and ends before the next sample.
  constexpr std::size_t kBig = std::size_t{256} << 20;
  // The test process's own size varies by build (a sanitizer's shadow memory
  // alone can pass kBig), so the tree's later sample is judged against it.
  const std::int64_t own_before = get_cpu_mem();
  const pid_t pid = ::fork();
  if (pid == 0) {
    void* p = ::mmap(nullptr, kBig, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) ::_exit(1);
    std::memset(p, 1, kBig);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LT(get_cpu_mem(), own_before + static_cast<std::int64_t>(kBig / 2))
      << "a sample now no longer sees the worker";
  EXPECT_GE(run_peak_memory(), static_cast<std::int64_t>(kBig));
}

TEST(TreeProbes, StatsMapSumsTheTree) {
  EXPECT_EQ(get_sys_info_more(probe_dead_pid()), TreeStats{});
  const auto own = get_sys_info_more(::getpid());
  EXPECT_GT(own.num_fds, 0);
  EXPECT_GT(own.num_threads, 0);
  EXPECT_GT(own.num_memory_maps, 0);
  EXPECT_EQ(own.num_handles, 0);
  EXPECT_EQ(own.num_open_files, 0);
  Child a({"/bin/sleep", "30"});
  a.wait_cmdline("sleep");
  const auto with_child = get_sys_info_more();
  EXPECT_GE(with_child.num_threads, own.num_threads + 1);
  TreeStats zero;
  get_psutil_stats(probe_dead_pid(), zero);
  EXPECT_EQ(zero, TreeStats{});
}

TEST(TreeProbes, SysInfoCountsTheExperimentsProcessesWithoutAShell) {
  const std::string id = "vzexp" + std::to_string(::getpid()) + "'; touch /tmp/vz_never_$(id -u)";
  Child c(titled_sleep("vennel-" + std::to_string(::getpid())));
  Child d({"/bin/bash", "-c", "sleep 31; true", "vzarg0", id});
  d.wait_cmdline("vzarg0");
  const auto info = get_sys_info(id);
  EXPECT_GE(info.thread_count, 1);  // the sleep whose command line carries the id
  EXPECT_GT(info.open_count_user, 0);
  EXPECT_GE(info.limit_count, 0);
  EXPECT_FALSE(std::filesystem::exists("/tmp/vz_never_" + std::to_string(::getuid())));
  // No experiment process alive: the figures a listing of the user's files
  // and of the threads would give, counting the listing's header line and
  // the listing shell's own line.
  const auto none = get_sys_info("vznoproc" + std::to_string(::getpid()) + "_absent");
  EXPECT_EQ(none.thread_count, 1);
  EXPECT_EQ(none.open_count_experiment, 0);
  EXPECT_GE(none.open_count_user, get_sys_info_more(::getpid()).num_fds + 1);
}

TEST(ProcessSearch, FindByNameAndTitlePrefix) {
  const std::string mark = "vzsync" + std::to_string(::getpid()) + "_";
  Child a(titled_sleep(mark + "ABCDEFGH"));
  Child b(titled_sleep(mark + "XY"));
  Child c(titled_sleep("other" + mark + "ABC"));
  a.wait_title(mark);
  b.wait_title(mark);
  c.wait_title("other");
  const auto m = get_pids_starts_with_pattern(std::nullopt, mark, 4);
  ASSERT_EQ(m.pids.size(), 2u);
  EXPECT_EQ(m.keys[0], "ABCD");
  EXPECT_EQ(m.pid_key_pair[0], std::to_string(a.pid) + "_ABCD");
  // The text ends inside the key: a shorter key (the title is "<mark>XY 60").
  EXPECT_EQ(m.keys[1], "XY 6");
  EXPECT_TRUE(get_pids_starts_with_pattern(probe_dead_pid(), mark, 4).pids.empty());
  // The first command-line word counts, a later one does not.
  const auto found = find_procs_with_name(mark + "ABCDEFGH");
  EXPECT_EQ(found, std::vector<long>{a.pid});
  EXPECT_TRUE(find_procs_with_name("60" + mark).empty());
  EXPECT_GE(find_procs_with_name("").size(), 4u);
}

TEST(ProcessSearch, KeysCountCharactersNotBytes) {
  const std::string mark = "vzutf" + std::to_string(::getpid()) + "_";
  Child a(titled_sleep(mark + "\u00c4\u00d6\u00dc\u00dfZZ"));
  a.wait_title(mark);
  const auto m = get_pids_starts_with_pattern(std::nullopt, mark, 4);
  ASSERT_EQ(m.keys.size(), 1u);
  EXPECT_EQ(m.keys[0], "\u00c4\u00d6\u00dc\u00df");
  EXPECT_EQ(m.pid_key_pair[0], std::to_string(a.pid) + "_\u00c4\u00d6\u00dc\u00df");
}

class TitleDefaults : public testing::HealthTest {};

TEST_F(TitleDefaults, CallsWithoutPatternUseTheSyncMarkWhateverEarlierCallsPassed) {
  const std::string mark = config::config().get_string("task_sync_mark");
  ASSERT_EQ(config::config().get_int("task_sync_key_length"), 6);
  Child a(titled_sleep(mark + "Q7Q7Q7" + std::to_string(::getpid())));
  a.wait_title(mark);
  // A call with its own pattern and key length first.
  EXPECT_TRUE(get_pids_starts_with_pattern(std::nullopt, "vz_no_such_title_", 2).pids.empty());
  const auto m = get_pids_starts_with_pattern();
  EXPECT_EQ(m.pids, std::vector<long>{a.pid});
  ASSERT_EQ(m.keys.size(), 1u);
  EXPECT_EQ(m.keys[0], "Q7Q7Q7");
}

TEST(ProcessSearch, ReturnDups) {
  auto d = return_dups({"a", "b", "a", "c", "b", "a"});
  std::sort(d.begin(), d.end());
  EXPECT_EQ(d, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(return_dups({}).empty());
  EXPECT_TRUE(return_dups({"x", "y"}).empty());
}

TEST(ProcessSearch, ProcessIdentityIncludesTheStartTime) {
  const std::string title = "vzsrv" + std::to_string(::getpid());
  Child a(titled_sleep(title));
  a.wait_title(title);
  auto found = find_procs_containing(title);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(process_exists(found[0]));
  auto reused = found[0];
  reused.start_ticks += 1;  // the same pid at another start time is another process
  EXPECT_FALSE(process_exists(reused));
  a.end();
  EXPECT_FALSE(process_exists(found[0]));
}

TEST(ProcessSearch, ServerTitleSearchCountsProcessesOfOtherAccounts) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  const std::string title = "vzsrvother" + std::to_string(::getpid());
  Child a({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/bash", "-c",
           "exec -a '" + title + "' sleep 60"});
  a.wait_title(title);
  const auto found = find_procs_containing(title);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, a.pid);
}

}  // namespace
}  // namespace vennelcore::health

namespace vennelcore::health {
namespace {

TEST(PingDevice, DeviceFieldOfDfOutput) {
  const std::string header = "Filesystem     1K-blocks     Used Available Use% Mounted on\n";
  const struct {
    std::string out;
    std::optional<std::string> printed;
    std::string stripped;
  } cases[] = {
      {.out = header + "/dev/sda1 100 50 50 50% /\n", .printed = "/dev/sda1", .stripped = "sda1"},
      {.out = header + "/dev/mapper/vg-root 1 1 0 99% /\n",
       .printed = "/dev/mapper/vg-root",
       .stripped = "mapper/vg-root"},
      {.out = header + "overlay 1 1 0 99% /\n", .printed = "overlay", .stripped = "overlay"},
      {.out = header + "tmpfs\t1 1 0 99% /tmp\n", .printed = "tmpfs\t1", .stripped = "tmpfs\t1"},
      // Each "/dev/" of the source goes once; the text an erase joins stays.
      {.out = header + "/de/dev/v/x 1 1 0 99% /\n", .printed = "/de/dev/v/x", .stripped = "/dev/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(df_device(c.out), c.printed) << c.out;
    EXPECT_EQ(strip_dev(*df_device(c.out)), c.stripped);
  }
  EXPECT_EQ(df_device("df: /nowhere: No such file or directory"), std::nullopt);
  EXPECT_EQ(df_device(""), std::nullopt);
  // A header line alone, ended by its line feed: the second piece is empty.
  EXPECT_EQ(df_device(header), "");
  EXPECT_EQ(df_device(header.substr(0, header.size() - 1)), std::nullopt);
}

class PingDeviceLog : public testing::HealthTest {};

TEST_F(PingDeviceLog, OutputIsLoggedAndOutputThatIsNotUtf8GivesNothing) {
  const std::string out = "Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/sda1 100 50 50 50% /\n";
  EXPECT_EQ(ping_device_from_df(logger_, out), "sda1");
  EXPECT_EQ(messages(10), std::vector<std::string>{"File system info:\n" + out});
  EXPECT_EQ(messages(20), std::vector<std::string>{"Physical device for temporary directory: /dev/sda1"});
  const std::size_t logged = all_messages().size();
  EXPECT_EQ(ping_device_from_df(logger_, "Filesystem\n/dev/sd\xff 1 1 0 99% /\n"), std::nullopt);
  EXPECT_EQ(all_messages().size(), logged);
}

TEST(PingDevice, LiveDeviceHasNoDevPrefix) {
  const auto d = get_ping_device(nullptr, std::filesystem::temp_directory_path().string());
  if (d) {
    EXPECT_EQ(d->find("/dev/"), std::string::npos);
  }
  EXPECT_EQ(get_ping_device(nullptr, "/nonexistent/dir/for/df"), std::nullopt);
}

TEST(PingDevice, DfIsFoundOnTheSearchPath) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_df_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream script(dir / "df");
    script
        << "#!/bin/sh\nprintf 'Filesystem 1K-blocks Used Available Use%% Mounted on\\n/dev/fake9 1 1 0 99%% /\\n'\n";
  }
  std::filesystem::permissions(dir / "df", std::filesystem::perms::owner_all);
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  ::setenv("PATH", (dir.string() + ":" + saved).c_str(), 1);
  const auto device = get_ping_device(nullptr, "/");
  ::setenv("PATH", saved.c_str(), 1);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(device, "fake9");
}

}  // namespace
}  // namespace vennelcore::health
