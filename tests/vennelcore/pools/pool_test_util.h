#pragma once
// What the pool tests share: a data directory of their own per test, the
// settings a test changes put back after it, and the test tasks (registered
// by this binary's main, which also serves as the workers' program).

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/core/value.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/init.h"
#include "vennelcore/pools/executor.h"
#include "vennelcore/pools/warm_workers.h"

namespace vennelcore::pools::testing {

void register_test_tasks();

inline bool process_exists(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Waits up to `limit` for `pid` to be gone (or a zombie of someone else's).
inline bool gone_within(long pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (!process_exists(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !process_exists(pid);
}

// The resident memory of `pid` in KiB (VmRSS), -1 when it cannot be read.
inline std::int64_t resident_kb(long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

class PoolTest : public test_support::EngineTest {
 protected:
  PoolTest() : EngineTest("vz_pools_") {}
  // A process pool of `workers` workers running this binary, whose crash
  // reports go to the test's directory.
  ProcessExecutorOptions pool_options(int workers) const {
    ProcessExecutorOptions o;
    o.max_workers = workers;
    o.bootstrap = bootstrap_of_current_process();
    o.bootstrap.diagnostics_dir = dir_.string();
    return o;
  }
  // Workers a test's pools parked end with the test.
  void TearDown() override {
    WarmWorkers::instance().end_all();
    EngineTest::TearDown();
  }
};

}  // namespace vennelcore::pools::testing
