// The CPU socket count from lscpu's listing, on canned output and on fake
// programs.
#include <gtest/gtest.h>

#include <string>

#include "vennelcore/host/cpu_sockets.h"
#include "vennelcore/host/host_test_util.h"

namespace vennelcore::host {
namespace {

using testing::HostTest;

// The socket and NUMA lines are passed in whole, so a case can spoil either one. The socket line
// comes first, which lets a bad one hide the NUMA line. The closing "NUMA node0 CPU(s)" line is
// there to be passed over: its value 0-15 is no integer, and taking it for the node count would
// end the scan with an error.
std::string listing(const std::string& sockets, const std::string& nodes) {
  return "Architecture:            x86_64\nCPU(s):                  32\nThread(s) per core:      2\n"
         "Core(s) per socket:      8\n" +
         sockets + "\nL3 cache:                32 MiB (2 instances)\n" + nodes +
         "\nNUMA node0 CPU(s):       0-15\n";
}

TEST(CpuSockets, TheSmallerOfSocketsAndNumaNodesCountsAndABadLineEndsTheScan) {
  struct Case {
    std::string text;
    int sockets, nodes;
    std::optional<std::string> error{};
  };
  // Both counts start at 1, so a listing that names neither gives 1 and 1. What was read before a
  // bad line is kept: in the last case the 4 nodes stay, while sockets remain at 1.
  const Case cases[] = {
      {.text = listing("Socket(s):               2", "NUMA node(s):            2"), .sockets = 2, .nodes = 2},
      {.text = listing("Socket(s):               2", "NUMA node(s):            1"), .sockets = 2, .nodes = 1},
      {.text = listing("Socket(s):               1", "NUMA node(s):            2"), .sockets = 1, .nodes = 2},
      {.text = "Architecture: aarch64\nCPU(s): 4\n", .sockets = 1, .nodes = 1},
      // A later line overrides an earlier one.
      {.text = "Socket(s): 4\nSocket(s): 2\nNUMA node(s): 8\n", .sockets = 2, .nodes = 8},
      // Not a number: the NUMA line after it is not read.
      {.text = listing("Socket(s):               -", "NUMA node(s):            2"),
       .sockets = 1,
       .nodes = 1,
       .error = "invalid literal for int() with base 10: '-'"},
      {.text = "NUMA node(s): 4\nSocket(s)\n", .sockets = 1, .nodes = 4, .error = "list index out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SocketScan scan = parse_lscpu_sockets(c.text);
    EXPECT_EQ(scan.sockets, c.sockets);
    EXPECT_EQ(scan.numa_nodes, c.nodes);
    EXPECT_EQ(scan.error, c.error);
    // The smaller figure counts: 2 sockets on 1 node give 1, and so do 1 socket and 2 nodes.
    EXPECT_EQ(scan.count(), std::min(c.sockets, c.nodes));
  }
}

TEST_F(HostTest, DetectionRunsLscpuAndFallsBackToOneSocketWithAMessage) {
  struct Case {
    std::string script;
    int sockets;
    std::string printed;
  };
  const Case cases[] = {
      {.script = "printf 'Socket(s): 2\\nNUMA node(s): 2\\n'", .sockets = 2, .printed = ""},
      {.script = "exit 1",
       .sockets = 1,
       .printed = "Falling back to 1 CPU socket due to error during detection:\n"
                  "Command 'lscpu' returned non-zero exit status 1.\n"},
      {.script = "printf 'NUMA node(s): 2\\nSocket(s): two\\n'",
       .sockets = 1,
       .printed = "Falling back to 1 CPU socket due to error during detection:\n"
                  "invalid literal for int() with base 10: 'two'\n"},
  };
  // The printed text is compared exactly, so a successful detection must print nothing, and a
  // failed one must print both the fallback line and its cause.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    fake_program("lscpu", c.script);
    ::testing::internal::CaptureStdout();
    const int sockets = detect_cpu_sockets();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(sockets, c.sockets);
  }
  // Without the program: the fallback line, and one socket.
  std::filesystem::create_directories(dir_ / "empty");
  // PATH is replaced by an empty directory, not extended, so that the host's own lscpu cannot be
  // found.
  setenv("PATH", (dir_ / "empty").c_str(), 1);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(detect_cpu_sockets(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Falling back to 1 CPU socket due to error during detection:\n"
            "[Errno 2] No such file or directory: 'lscpu'\n");
}

TEST_F(HostTest, StartUpFixesTheSocketCountForTheLifeOfTheProcess) {
  EXPECT_EQ(load_time().cpu_sockets_value, get_cpu_sockets());
  EXPECT_GE(get_cpu_sockets(), 1);
  fake_program("lscpu", "printf 'Socket(s): 7\\nNUMA node(s): 7\\n'");
  EXPECT_NE(get_cpu_sockets(), 7);
}

}  // namespace
}  // namespace vennelcore::host
