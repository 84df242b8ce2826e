#include "vennelcore/logging/resources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/logging_test_util.h"

namespace vennelcore::logging {
namespace {

TEST(Bars, IndexRoundsHalfUpWithinTheBar) {
  const std::string bar[] = {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
  struct Case {
    double pct;
    int idx;
  } cases[] = {{0, 0},     {6.24, 0},  {6.25, 1}, {18.74, 1},  {18.75, 2}, {50, 4},
               {93.74, 7}, {93.75, 8}, {100, 8},  {106.24, 8}, {-5, 0}};
  for (const auto& c : cases) EXPECT_EQ(percent_array_to_bars({c.pct}), bar[c.idx]) << c.pct;
  EXPECT_THROW((void)percent_array_to_bars({106.25}), IndexError);
  EXPECT_THROW((void)percent_array_to_bars({250}), IndexError);
  EXPECT_THROW((void)percent_array_to_bars({NAN}), ValueError);
  EXPECT_EQ(percent_array_to_bars({}), "");
  EXPECT_EQ(percent_array_to_bars({0, 100, 50}), " █▄");
}

TEST(Bars, CpuGroupsByPosition) {
  std::vector<double> sixteen(16);
  for (int i = 0; i < 16; ++i) sixteen[i] = i < 8 ? 10 : 90;
  EXPECT_EQ(group_cpu_means(sixteen, 2), (std::vector<double>{10, 90}));
  EXPECT_EQ(group_cpu_means(sixteen, 1), (std::vector<double>{50}));
  std::vector<double> ten{0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  EXPECT_EQ(group_cpu_means(ten, 3), (std::vector<double>{10, 40, 70, 90}));  // the last run is CPU 9 alone
  EXPECT_EQ(group_cpu_means({1, 2, 3, 4, 5, 6}, 4).size(), 6u);
  EXPECT_EQ(group_cpu_means({1, 2}, 4).size(), 2u);  // more sockets than CPUs
  EXPECT_TRUE(group_cpu_means({}, 2).empty());
}

TEST(LogFormat, CpuWidthIsSocketCountGpuColumnOnlyWithGpus) {
  LoggingSettings s;
  s.cpu_sockets = 2;
  s.ngpus_vis = 0;
  {
    ScopedLoggingSettings scope(s);
    EXPECT_EQ(
        log_format_string(true),
        "%(asctime)-15s C:%(cpu)-2s D:%(disk)-5s M:%(memory)-5s %(pid)-5d %(levelname)-7s: %(message)s");
  }
  s.ngpus_vis = 4;
  ScopedLoggingSettings scope(s);
  EXPECT_EQ(log_format_string(true),
            "%(asctime)-15s C:%(cpu)-2s G:%(gpu)-4s D:%(disk)-5s M:%(memory)-5s %(pid)-5d %(levelname)-7s: "
            "%(message)s");
  EXPECT_EQ(log_format_string(false).find("G:"), std::string::npos);
}

TEST(LoggingSettingsScope, WinsOverAnInstalledSourceAndPutsItBack) {
  LoggingSettings live;
  live.log_level = 7;
  set_logging_settings_source([live] { return live; });
  {
    LoggingSettings s;
    s.log_level = 2;
    ScopedLoggingSettings scope(s);
    EXPECT_EQ(logging_settings()->log_level, 2);
  }
  EXPECT_EQ(logging_settings()->log_level, 7);
  set_logging_settings_source(nullptr);
}

struct FakeMachine {
  double now = 1000.0;
  int mem_reads = 0;
  std::uint64_t mem = 2048;
  std::vector<double> cpu{100, 100, 0, 0};
  bool fail = false;

  MemoryPIDLogger::Sources sources(int sockets) {
    MemoryPIDLogger::Sources s;
    s.mem_available = [this] {
      ++mem_reads;
      if (fail) throw std::runtime_error("meminfo gone");
      return mem;
    };
    s.disk_free = [] { return std::uint64_t{0}; };
    s.cpu_percent = [this] { return cpu; };
    s.gpu_usage = [] { return std::vector<double>{100, 0}; };
    s.clock = [this] { return now; };
    s.cpu_sockets = sockets;
    return s;
  }
};

TEST(MemoryPIDLogger, RefreshesAtMostOncePerSecond) {
  FakeMachine m;
  MemoryPIDLogger f(false, m.sources(2));
  EXPECT_EQ(m.mem_reads, 1);
  LogRecord r;
  m.mem = 4096;
  m.now += 0.999;
  EXPECT_TRUE(f.filter(r));
  EXPECT_EQ(r.memory, "2.0KB");  // the constructor's snapshot
  EXPECT_EQ(m.mem_reads, 1);
  m.now = 1001.0;  // exactly one second after the last refresh
  f.filter(r);
  EXPECT_EQ(m.mem_reads, 2);
  EXPECT_EQ(r.memory, "4.0KB");
  EXPECT_EQ(r.disk, "0B");
  EXPECT_EQ(r.cpu, "█ ");
  EXPECT_EQ(r.gpu, " ");  // GPU information off: the bar of 0
  EXPECT_EQ(r.pid, ::getpid());
}

TEST(MemoryPIDLogger, FailingReadingNeverDropsOrThrows) {
  FakeMachine m;
  MemoryPIDLogger f(true, m.sources(1));
  m.fail = true;
  m.now += 5;
  m.cpu = {50, 50, 50, 50};
  LogRecord r;
  EXPECT_TRUE(f.filter(r));
  EXPECT_EQ(r.memory, "2.0KB");  // kept from before
  EXPECT_EQ(r.cpu, "▄");         // still refreshed
  EXPECT_EQ(r.gpu, "█ ");
}

TEST(MemoryPIDLogger, ForkedChildStampsItsOwnPidOnTheInheritedSnapshot) {
  FakeMachine m;
  MemoryPIDLogger f(false, m.sources(1));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LogRecord r;
    f.filter(r);
    const long out[2] = {r.pid, m.mem_reads};
    const bool sent = ::write(fds[1], out, sizeof out) == static_cast<ssize_t>(sizeof out);
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  long got[2] = {0, 0};
  const bool read_all = ::read(fds[0], got, sizeof got) == static_cast<ssize_t>(sizeof got);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(read_all);
  EXPECT_EQ(got[0], child);  // the child's id, not the parent's
  EXPECT_EQ(got[1], 1);      // still the snapshot taken before the fork
}

TEST(OmitLevelFilter, DropsExactlyItsLevel) {
  OmitLevelFilter f(10);
  for (int lv : {9, 10, 11, 20}) {
    LogRecord r;
    r.levelno = lv;
    EXPECT_EQ(f.filter(r), lv != 10) << lv;
  }
}

}  // namespace
}  // namespace vennelcore::logging
