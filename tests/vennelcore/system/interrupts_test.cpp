// A noted SIGINT or SIGTERM that no step takes up within the grace period:
// the watch runs the fallbacks in force, the latest first, and ends the
// process by that signal; a fallback dropped in time (the run took the
// signal up) leaves the process to end its own way.
#include "vennelcore/system/interrupts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vennelcore::system {
namespace {

namespace fs = std::filesystem;

// Named by the test's process: the death test's child re-runs the test's
// body, and finds its parent's name.
fs::path interrupt_marker_path() {
  const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
  return fs::temp_directory_path() / ("vz_interrupts_" + std::to_string(child ? ::getppid() : ::getpid()) +
                                      "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

void append_interrupt_line(const fs::path& p, const std::string& line) {
  std::ofstream(p, std::ios::app) << line << "\n";
}

// A step that never looks at the interrupt.
[[noreturn]] void step_that_never_looks(int exit_code) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::_Exit(exit_code);
}

TEST(InterruptsDeathTest, ASignalNoStepTakesUpRunsTheFallbacksThenEndsTheProcessByIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path marker = interrupt_marker_path();
  fs::remove(marker);
  EXPECT_EXIT(
      {
        set_interrupt_grace(std::chrono::milliseconds(200));
        install_interrupt_handlers();
        const InterruptFallback outer(
            [&](int sig) { append_interrupt_line(marker, "outer " + signal_name(sig)); });
        const InterruptFallback inner([&](int) {
          append_interrupt_line(marker, "inner");
          throw std::runtime_error("a failing fallback does not stop the others");
        });
        ::kill(::getpid(), SIGTERM);
        step_that_never_looks(3);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  std::stringstream text;
  text << std::ifstream(marker).rdbuf();
  EXPECT_EQ(text.str(), "inner\nouter SIGTERM\n");
  fs::remove(marker);
}

TEST(InterruptsDeathTest, WithoutAFallbackInForceTheWatchLeavesTheProcessAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_interrupt_grace(std::chrono::milliseconds(100));
        install_interrupt_handlers();
        {
          const InterruptFallback taken_up([](int) { std::_Exit(4); });
          ::kill(::getpid(), SIGINT);
        }
        if (interrupt_signal() != SIGINT) std::_Exit(5);
        // Well past the grace period, then ending as the program chooses.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace vennelcore::system
